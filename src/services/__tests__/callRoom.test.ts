import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createCallRoom, userIdOfIdentity, type CallParticipant, type CallRoomHandle } from '@/services/callRoom'
import { fakeMedia, FakeRemoteTrack, publication, remote } from '@/services/__tests__/callRoomFakes'

let media: ReturnType<typeof fakeMedia>
let handle: CallRoomHandle
let lists: CallParticipant[][]
let states: string[]
let audioOnly: boolean[]
let bars: number[]

const last = () => lists[lists.length - 1]

beforeEach(() => {
  vi.useFakeTimers()
  vi.stubGlobal('navigator', { ...navigator, mediaDevices: { getUserMedia: vi.fn() } })
  media = fakeMedia()
  lists = []
  states = []
  audioOnly = []
  bars = []
  handle = createCallRoom(
    {
      onParticipants: (l) => lists.push(l),
      onState: (s) => states.push(s),
      onLocalQuality: (b) => bars.push(b),
      onAudioOnly: (on) => audioOnly.push(on),
    },
    media.factories,
  )
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

describe('participants', () => {
  it.each([
    ['u1:phone-7', 'u1'],
    ['u1:a:b', 'u1'],
    ['u1', 'u1'],
  ])('identity %s belongs to %s', (identity, userId) => expect(userIdOfIdentity(identity)).toBe(userId))

  it('lists the local member first, then the remote ones; a muted remote camera gives no video', async () => {
    await handle.openMicrophone()
    await handle.connect('wss://media', 'tok')
    const room = media.room()
    const muted = publication('camera', { isMuted: true })
    const live = publication('camera')
    room.remoteParticipants.set(
      'u2:d',
      remote('u2:d', { isCameraEnabled: true, trackPublications: new Map([['c', muted]]) }),
    )
    room.addRemote(
      remote('u3', {
        isCameraEnabled: true,
        isSpeaking: true,
        connectionQuality: 'excellent',
        trackPublications: new Map([['c', live]]),
      }),
    )

    expect(
      last().map((p) => [p.userId, p.isLocal, p.micEnabled, p.cameraEnabled, p.speaking, p.quality, !!p.videoTrack]),
    ).toEqual([
      ['u_me', true, true, false, false, 0, false],
      ['u2', false, true, true, false, 2, false],
      ['u3', false, true, true, true, 3, true],
    ])
    expect(room.published.map((t) => t.kind)).toEqual(['audio'])
    expect(states).toEqual(['connected'])

    await handle.setMicEnabled(false)
    expect(last()[0].micEnabled).toBe(false)
  })

  it('plays remote audio in elements of the page and removes them when unsubscribed or closed', async () => {
    await handle.connect('wss://media', 'tok')
    const room = media.room()
    const a = new FakeRemoteTrack('audio')
    const b = new FakeRemoteTrack('audio')
    room.fire('trackSubscribed', a)
    room.fire('trackSubscribed', b)
    room.fire('trackSubscribed', new FakeRemoteTrack('video'))
    expect(document.querySelectorAll('audio')).toHaveLength(2)
    room.fire('trackUnsubscribed', a)
    expect(document.querySelectorAll('audio')).toHaveLength(1)
    handle.close()
    expect(document.querySelectorAll('audio')).toHaveLength(0)
  })
})

describe('capture', () => {
  it.each([
    ['NotAllowedError', 'permission-denied'],
    ['NotFoundError', 'no-microphone'],
    ['AbortError', 'record-failed'],
  ])('a microphone refused with %s fails with %s', async (name, code) => {
    media.failures.microphone = Object.assign(new Error('no'), { name })
    await expect(handle.openMicrophone()).rejects.toMatchObject({ name: 'VoiceError', code })
  })

  it('without media devices fails by the security of the page', async () => {
    vi.stubGlobal('navigator', {})
    vi.stubGlobal('isSecureContext', false)
    await expect(handle.openMicrophone()).rejects.toMatchObject({
      code: 'insecure-context',
      message: 'mediaDevices unavailable',
    })
    vi.stubGlobal('isSecureContext', true)
    await expect(handle.setCameraEnabled(true)).rejects.toMatchObject({ code: 'record-failed' })
  })

  it('turns the camera on and off after publishing, and switches facing', async () => {
    await handle.connect('wss://media', 'tok')
    await handle.setCameraEnabled(true)
    const [camera] = media.tracks
    expect(media.room().published).toEqual([camera])
    expect(last()[0]).toMatchObject({ cameraEnabled: true, videoTrack: camera })
    await handle.switchCamera()
    await handle.switchCamera()
    expect(camera.restarts).toMatchObject([{ facingMode: 'environment' }, { facingMode: 'user' }])
    await handle.setCameraEnabled(false)
    expect(media.room().published).toEqual([])
    expect(camera.stopped).toBe(true)
    expect(last()[0]).toMatchObject({ cameraEnabled: false, videoTrack: null })
  })
})

describe('connection', () => {
  it('closed while connecting publishes nothing, reports no disconnect and stops the tracks', async () => {
    await handle.openMicrophone()
    const room = media.room()
    room.holdConnect()
    const connecting = handle.connect('wss://media', 'tok')
    handle.close()
    room.release()
    await connecting
    expect(room.published).toEqual([])
    expect(room.disconnects).toBeGreaterThanOrEqual(1)
    expect(states).toEqual([])
    expect(media.tracks[0].stopped).toBe(true)
    const before = lists.length
    room.fire('participantConnected')
    expect(lists).toHaveLength(before)
  })

  it('reports reconnecting, reconnected and a disconnect it did not cause', async () => {
    await handle.connect('wss://media', 'tok')
    const room = media.room()
    room.fire('reconnecting')
    room.fire('reconnected')
    room.fire('disconnected')
    expect(states).toEqual(['connected', 'reconnecting', 'connected', 'disconnected'])
  })

  it('a camera that opens after close is stopped and not kept', async () => {
    let finish!: () => void
    const gate = new Promise<void>((done) => (finish = done))
    const make = media.factories.createCameraTrack
    media.factories.createCameraTrack = async (o) => {
      await gate
      return make(o)
    }
    const opening = handle.setCameraEnabled(true)
    handle.close()
    finish()
    await opening
    expect(media.tracks[0].stopped).toBe(true)
  })
})

describe('camera toggled while it opens', () => {
  function slowCamera() {
    const gates: (() => void)[] = []
    const make = media.factories.createCameraTrack
    media.factories.createCameraTrack = async (o) => {
      await new Promise<void>((done) => gates.push(done))
      return make(o)
    }
    return () => gates.splice(0).forEach((open) => open())
  }

  it.each<[string, boolean[], boolean]>([
    ['on, off', [true, false], false],
    ['on, off, on', [true, false, true], true],
    ['on, on', [true, true], true],
  ])('asked %s while it opens, the last ask decides, with one camera at most; close stops it', async (_, asks, on) => {
    await handle.connect('wss://media', 'tok')
    const open = slowCamera()
    const steps = asks.map((ask) => handle.setCameraEnabled(ask))
    open()
    await Promise.all(steps)
    const running = media.tracks.filter((t) => t.kind === 'video' && !t.stopped)
    expect([running.length, media.room().published.filter((t) => t.kind === 'video').length]).toEqual(
      on ? [1, 1] : [0, 0],
    )
    expect(last()[0]).toMatchObject({ cameraEnabled: on })
    handle.close()
    expect(media.tracks.every((t) => t.stopped)).toBe(true)
  })

  it('turned off while it opens, the camera is stopped and never published', async () => {
    await handle.connect('wss://media', 'tok')
    const open = slowCamera()
    const on = handle.setCameraEnabled(true)
    await handle.setCameraEnabled(false)
    open()
    await on
    const [camera] = media.tracks.filter((t) => t.kind === 'video')
    expect([camera.stopped, media.room().published.includes(camera)]).toEqual([true, false])
    expect(last()[0]).toMatchObject({ cameraEnabled: false })
  })
})

describe('audio-only fallback', () => {
  const quality = (q: string) => media.room().fire('connectionQualityChanged', q, media.room().localParticipant)

  it('poor, good, poor within 10 s never switches; 10 s lost switches on, 10 s excellent off', async () => {
    await handle.connect('wss://media', 'tok')
    const cam = publication('camera')
    media.room().addRemote(remote('u2', { isCameraEnabled: true, trackPublications: new Map([['c', cam]]) }))
    quality('poor')
    await vi.advanceTimersByTimeAsync(4000)
    quality('good')
    await vi.advanceTimersByTimeAsync(4000)
    quality('poor')
    await vi.advanceTimersByTimeAsync(9000)
    expect(audioOnly).toEqual([])

    quality('lost')
    quality('unknown')
    await vi.advanceTimersByTimeAsync(1000)
    expect(audioOnly).toEqual([true])
    expect(cam.setSubscribed).toHaveBeenLastCalledWith(false)
    expect(last()[1].videoTrack).toBeNull()

    const late = publication('camera', { isSubscribed: false })
    media.room().fire('trackPublished', late)
    expect(late.setSubscribed).toHaveBeenCalledWith(false)

    quality('excellent')
    await vi.advanceTimersByTimeAsync(10_000)
    expect(audioOnly).toEqual([true, false])
    expect(cam.setSubscribed).toHaveBeenLastCalledWith(true)
    expect(bars).toEqual([1, 2, 1, 1, 0, 3])
  })

  it('ignores quality readings of remote members and stops its timer on close', async () => {
    await handle.connect('wss://media', 'tok')
    media.room().fire('connectionQualityChanged', 'poor', remote('u2'))
    quality('poor')
    handle.close()
    await vi.advanceTimersByTimeAsync(20_000)
    expect(audioOnly).toEqual([])
  })
})
