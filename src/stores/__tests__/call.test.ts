// The call store over a scripted service, the real socket client over a scripted
// WebSocket, and the media room wrapper over a fake room.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Call } from '@/types/call'
import type { FakeWebSocket } from '@/services/__tests__/helpers'
import { fakeMedia, remote } from '@/services/__tests__/callRoomFakes'
import { CALL_DEVICE_ID, useCallStore } from '../call'
import {
  deferred,
  failure,
  ME,
  openSocket,
  setUpStores,
  TEAM,
  tearDownStores,
  tick,
  type FakeService,
} from './fixtures'

const rings = vi.hoisted(() => [] as string[])
vi.mock('@/services/sounds', () => ({
  startRingtone: (name: string) => rings.push(name),
  stopRingtone: () => rings.push('stop'),
}))

const PEER = { id: 'u_peer', display_name: 'Peer', avatar_url: null }

function record(extra: Partial<Call> = {}): Call {
  return {
    id: 'call1',
    team_id: TEAM,
    channel_id: 'd1',
    is_group: false,
    kind: 'audio',
    state: 'ringing',
    caller_id: ME,
    callee_id: PEER.id,
    caller: { id: ME, display_name: 'Me', avatar_url: null },
    callee: PEER,
    participants: [],
    participant_ids: [],
    ...extra,
  }
}

const joined = (extra: Partial<Call> = {}) => ({ call: record(extra), livekit: { url: 'wss://media', token: 'tok' } })

let service: FakeService
let media: ReturnType<typeof fakeMedia>
let store: ReturnType<typeof useCallStore>
let ws: FakeWebSocket
let unsubscribe: () => void

beforeEach(async () => {
  rings.length = 0
  service = setUpStores()
  vi.stubGlobal('navigator', { ...navigator, mediaDevices: { getUserMedia: vi.fn() } })
  media = fakeMedia()
  store = useCallStore()
  store.setMediaFactories(media.factories)
  service.on('GET', `/teams/${TEAM}/calls/active`, () => ({ call: null }))
  service.on('GET', `/teams/${TEAM}/calls/live`, () => ({ call: null }))
  for (const action of ['leave', 'decline', 'cancel', 'hangup'])
    service.on('POST', `/teams/${TEAM}/calls/call1/${action}`, () => ({}))
  ws = await openSocket()
  unsubscribe = store.subscribe()
  await tick()
})

afterEach(() => {
  unsubscribe()
  tearDownStores()
})

const frame = (type: string, payload: unknown) => ws.receive({ type, payload })
const peerJoins = () => media.room().addRemote(remote(`${PEER.id}:phone`))

describe('transitions', () => {
  it('an outgoing call rings, connects once accepted and is active once the peer is in the room', async () => {
    service.on('POST', `/teams/${TEAM}/calls`, (body) => {
      expect(body).toEqual({ channel_id: 'd1', kind: 'audio', device_id: CALL_DEVICE_ID })
      return joined()
    })
    await store.startDirect('d1', PEER, 'audio')
    expect([store.phase, store.peer?.id, rings]).toEqual(['outgoing', PEER.id, ['stop', 'outgoing']])
    frame('call_accepted', { call_id: 'call1', device_id: 'their-device' })
    expect(store.phase).toBe('connecting')
    peerJoins()
    expect(store.phase).toBe('active')
    await tick(3000)
    expect(store.elapsed).toBe(3)
    media.room().fire('reconnecting')
    expect(store.phase).toBe('reconnecting')
    media.room().fire('reconnected')
    expect(store.phase).toBe('active')
    await store.leave()
    expect(store.phase).toBe('idle')
    expect(service.writes().at(-1)).toBe(`POST /teams/${TEAM}/calls/call1/hangup`)
    expect(service.calls.at(-1)?.body).toBeUndefined()
  })

  it('an incoming call rings until accepted and then joins the room', async () => {
    service.on('POST', `/teams/${TEAM}/calls/call1/accept`, () => joined({ state: 'active' }))
    frame('call_incoming', { call: record({ caller_id: PEER.id, callee_id: ME, caller: PEER }) })
    expect([store.phase, store.peer?.id, rings.at(-1)]).toEqual(['incoming', PEER.id, 'incoming'])
    frame('call_incoming', { call: record({ id: 'call2' }) })
    expect(store.call?.id).toBe('call1')
    await store.accept()
    expect(store.phase).toBe('connecting')
    peerJoins()
    expect(store.phase).toBe('active')
  })

  it('a group call is active as soon as the room is connected; the end keeps the record for 2 s', async () => {
    service.on('POST', `/teams/${TEAM}/calls`, () => joined({ is_group: true, state: 'active', channel_id: 'c1' }))
    await store.startGroup('c1', 'audio')
    expect([store.phase, store.isGroup, store.channelId, rings]).toEqual(['active', true, 'c1', ['stop']])
    frame('call_ended', { call_id: 'call1', outcome: 'completed', duration_s: 42 })
    expect(store.phase).toBe('ended')
    expect(store.call).toMatchObject({ state: 'ended', outcome: 'completed', duration_s: 42 })
    await tick(1999)
    expect(store.phase).toBe('ended')
    await tick(1)
    expect([store.phase, store.call]).toEqual(['idle', null])
  })

  it('"call_accepted" from another device of mine stops the ringing without a request', async () => {
    frame('call_incoming', { call: record({ caller_id: PEER.id, callee_id: ME }) })
    frame('call_accepted', { call_id: 'call1', device_id: CALL_DEVICE_ID })
    expect(store.phase).toBe('incoming')
    frame('call_accepted', { call_id: 'call1', device_id: 'my-phone' })
    expect(store.phase).toBe('idle')
    expect(service.writes()).toEqual([])
  })

  it('a create that answers an ended call (callee busy) shows it ended, without a ring tone', async () => {
    service.on('POST', `/teams/${TEAM}/calls`, () => ({ call: record({ state: 'ended', outcome: 'busy' }) }))
    await store.startDirect('d1', PEER, 'audio')
    expect([store.phase, store.call?.outcome, rings]).toEqual(['ended', 'busy', ['stop', 'stop']])
    expect(media.room().connected).toBe(false)
  })

  it('a room that drops ends the call and hangs up with "failed"', async () => {
    service.on('POST', `/teams/${TEAM}/calls`, () => joined({ is_group: false, state: 'active' }))
    await store.startDirect('d1', PEER, 'audio')
    frame('call_accepted', { call_id: 'call1', device_id: 'their-device' })
    peerJoins()
    media.room().fire('disconnected')
    await tick()
    expect(store.phase).toBe('idle')
    expect(service.calls.at(-1)).toMatchObject({
      path: `/teams/${TEAM}/calls/call1/hangup`,
      body: { reason: 'failed' },
    })
  })

  it('starting while in a call does nothing; joining another live call asks to switch', async () => {
    service.on('POST', `/teams/${TEAM}/calls`, () => joined())
    service.on('POST', `/teams/${TEAM}/calls/call9/join`, () =>
      joined({ id: 'call9', is_group: true, channel_id: 'c9' }),
    )
    await store.startDirect('d1', PEER, 'audio')
    await store.startGroup('c2', 'audio')
    expect([store.channelId, service.count('POST', `/teams/${TEAM}/calls`)]).toEqual(['d1', 1])
    frame('call_updated', { channel_id: 'c9', call: record({ id: 'call9', is_group: true, state: 'active' }) })
    await store.join('call9')
    expect(store.switchTo).toBe('call9')
    await store.confirmSwitch()
    expect(service.writes()).toContain(`POST /teams/${TEAM}/calls/call1/cancel`)
    expect([store.phase, store.call?.id, store.switchTo]).toEqual(['active', 'call9', null])
  })
})

describe('supersession', () => {
  it.each(['microphone', 'create'] as const)(
    'a leave while waiting for the %s wins over the late answer',
    async (step) => {
      const answer = deferred<unknown>()
      const mic = deferred<void>()
      service.on('POST', `/teams/${TEAM}/calls`, () => answer.promise)
      const open = media.factories.createMicrophoneTrack
      if (step === 'microphone')
        media.factories.createMicrophoneTrack = async (o) => {
          await mic.promise
          return open(o)
        }
      const starting = store.startDirect('d1', PEER, 'audio')
      await tick()
      await store.leave()
      mic.resolve()
      answer.resolve(joined())
      await starting
      await tick()
      expect(store.phase).toBe('idle')
      expect(store.call).toBeNull()
      expect(media.room().connected).toBe(false)
      expect(media.tracks.every((t) => t.stopped)).toBe(true)
      // A call the service created for a superseded attempt is cancelled.
      expect(service.writes()).toEqual(
        step === 'create' ? [`POST /teams/${TEAM}/calls`, `POST /teams/${TEAM}/calls/call1/cancel`] : [],
      )
    },
  )

  it('a leave while the room connects leaves no published track and the call hung up', async () => {
    service.on('POST', `/teams/${TEAM}/calls`, () => joined({ is_group: true, state: 'active' }))
    const starting = store.startGroup('c1', 'audio')
    await vi.waitFor(() => expect(media.rooms).toHaveLength(1))
    media.room().holdConnect()
    await tick()
    await store.leave()
    media.room().release()
    await starting
    expect([store.phase, media.room().published]).toEqual(['idle', []])
    expect(service.writes().at(-1)).toBe(`POST /teams/${TEAM}/calls/call1/leave`)
  })

  it('a leave while a join is answered tells the service this client is gone', async () => {
    const answer = deferred<unknown>()
    service.on('POST', `/teams/${TEAM}/calls/g1/join`, () => answer.promise)
    service.on('POST', `/teams/${TEAM}/calls/g1/leave`, () => ({}))
    frame('call_updated', {
      channel_id: 'c1',
      call: record({ id: 'g1', is_group: true, state: 'active', channel_id: 'c1' }),
    })
    const joining = store.join('g1')
    await tick()
    expect([store.phase, store.channelId]).toEqual(['connecting', 'c1'])
    await store.leave()
    answer.resolve(joined({ id: 'g1', is_group: true, state: 'active', channel_id: 'c1' }))
    await joining
    await tick()
    expect([store.phase, store.call]).toEqual(['idle', null])
    expect(service.writes()).toEqual([`POST /teams/${TEAM}/calls/g1/join`, `POST /teams/${TEAM}/calls/g1/leave`])
  })

  it('a late accept answer after a decline does not bring the call back', async () => {
    const answer = deferred<unknown>()
    service.on('POST', `/teams/${TEAM}/calls/call1/accept`, () => answer.promise)
    frame('call_incoming', { call: record({ caller_id: PEER.id, callee_id: ME }) })
    const accepting = store.accept()
    await tick()
    await store.leave()
    answer.resolve(joined({ state: 'active' }))
    await accepting
    expect([store.phase, store.call]).toEqual(['idle', null])
    expect(media.rooms.every((r) => !r.connected)).toBe(true)
  })
})

describe('errors', () => {
  it.each<[string, () => unknown, string]>([
    [
      '409 call_full',
      () => new Response(JSON.stringify({ error: 'full', code: 'call_full' }), { status: 409 }),
      'calls.full',
    ],
    ['409', () => failure(409), 'calls.alreadyInCall'],
    ['410', () => failure(410), 'calls.alreadyEnded'],
    ['429', () => failure(429), 'calls.rateLimited'],
    [
      '503 calls_unavailable',
      () => new Response(JSON.stringify({ error: 'off', code: 'calls_unavailable' }), { status: 503 }),
      'calls.unavailable',
    ],
    ['500 with a text', () => failure(500, 'the service broke'), 'the service broke'],
    [
      'no answer',
      () => {
        throw new Error('down')
      },
      'errors.offline',
    ],
  ])('%s', async (_, answer, key) => {
    service.on('POST', `/teams/${TEAM}/calls`, answer)
    await store.startGroup('c1', 'audio')
    expect([store.phase, store.error?.message]).toEqual(['idle', key])
  })

  it('a page without WebRTC fails at once as unavailable, before any microphone or request', async () => {
    media.factories.available = () => false
    const placed = vi.fn(() => joined())
    service.on('POST', `/teams/${TEAM}/calls`, placed)
    await store.startDirect('d1', PEER, 'audio')
    expect([store.phase, store.error?.message, media.tracks.length, placed.mock.calls.length]).toEqual([
      'idle',
      'calls.unavailable',
      0,
      0,
    ])
  })

  it('a refused microphone ends the attempt; a failing camera only shows its error', async () => {
    media.failures.microphone = Object.assign(new Error('no'), { name: 'NotAllowedError' })
    await store.startDirect('d1', PEER, 'audio')
    expect([store.phase, store.error?.message]).toEqual(['idle', 'calls.micRequired'])

    media.failures.microphone = null
    media.failures.camera = Object.assign(new Error('busy'), { name: 'NotReadableError' })
    service.on('POST', `/teams/${TEAM}/calls`, () => joined({ kind: 'video' }))
    await store.startDirect('d1', PEER, 'video')
    expect([store.phase, store.error?.message, store.cameraOn]).toEqual(['outgoing', 'calls.cameraFailed', false])
  })
})

describe('re-sync and live calls', () => {
  it('after a reconnect an empty active-call answer ends the ringing', async () => {
    service.on('POST', `/teams/${TEAM}/calls`, () => joined())
    await store.startDirect('d1', PEER, 'audio')
    await store.reconcile()
    expect(store.phase).toBe('idle')
  })

  it('finds a call ringing for me that the socket missed', async () => {
    service.on('GET', `/teams/${TEAM}/calls/active`, () => ({ call: record({ caller_id: PEER.id, callee_id: ME }) }))
    await store.reconcile()
    expect(store.phase).toBe('incoming')
  })

  it('keeps live group calls per channel; an ended call or an empty check removes the entry', async () => {
    const group = record({ id: 'g1', is_group: true, state: 'active', channel_id: 'c1' })
    frame('call_updated', { channel_id: 'c1', call: group })
    frame('call_updated', { channel_id: 'c2', call: { ...group, id: 'g2', channel_id: 'c2' } })
    expect([...store.liveCalls.keys()]).toEqual(['c1', 'c2'])
    frame('call_updated', { channel_id: 'c1', call: { ...group, state: 'ended' } })
    expect([...store.liveCalls.keys()]).toEqual(['c2'])
    await store.refreshLive('c2')
    expect(store.liveCalls.size).toBe(0)
  })

  // A check answered after a frame was sent reflects the time before that frame.
  it.each([
    ['a call that started', null, 'active'],
    ['a call that ended', 'active', 'ended'],
  ] as const)('a live check does not undo %s during its request', async (_, checked, framed) => {
    const group = record({ id: 'g1', is_group: true, state: 'active', channel_id: 'c1' })
    if (checked) frame('call_updated', { channel_id: 'c1', call: group })
    const answer = deferred<unknown>()
    service.on('GET', `/teams/${TEAM}/calls/live`, () => answer.promise)
    const checking = store.refreshLive('c1')
    await tick()
    frame('call_updated', { channel_id: 'c1', call: { ...group, state: framed } })
    answer.resolve({ call: checked ? group : null })
    await checking
    expect(store.liveCalls.has('c1')).toBe(framed === 'active')
  })

  it('subscribing re-syncs at once when the socket is online', () => {
    expect(service.count('GET', `/teams/${TEAM}/calls/active`)).toBe(1)
  })
})

describe('quick presses on slow devices', () => {
  /** Holds every camera (or microphone) that opens until the returned function is called. */
  function slow(kind: 'createCameraTrack' | 'createMicrophoneTrack') {
    const gates: (() => void)[] = []
    const factories = media.factories as unknown as Record<typeof kind, (o: unknown) => Promise<unknown>>
    const open = factories[kind]
    factories[kind] = async (o) => {
      await new Promise<void>((done) => gates.push(done))
      return open(o)
    }
    return () => gates.splice(0).forEach((go) => go())
  }
  const videoTracks = () => media.tracks.filter((t) => t.kind === 'video')
  const published = () => media.room().published.filter((t) => t.kind === 'video')

  it.each<[string, 'audio' | 'video', number, boolean]>([
    ['off, then on + off', 'audio', 2, false],
    ['off, then on + off + on', 'audio', 3, true],
    ['on, then off + on', 'video', 2, true],
    ['on, then off + on + off', 'video', 3, false],
    ['on, then off', 'video', 1, false],
  ])('camera %s: the last press decides', async (_, kind, presses, on) => {
    service.on('POST', `/teams/${TEAM}/calls`, () => joined({ is_group: true, state: 'active', kind }))
    await store.startGroup('c1', kind)
    expect(store.cameraOn).toBe(kind === 'video')
    const openAll = slow('createCameraTrack')
    const pressed = Array.from({ length: presses }, () => store.toggleCamera())
    openAll()
    await Promise.all(pressed)
    await tick()
    expect(store.cameraOn).toBe(on)
    expect(published()).toHaveLength(on ? 1 : 0)
    // Every camera but the one shown is stopped.
    expect(videoTracks().filter((t) => !t.stopped)).toHaveLength(on ? 1 : 0)
    expect(store.error).toBeNull()
  })

  it.each<[string, number]>([
    ['mute', 1],
    ['mute + unmute', 2],
    ['mute + unmute + mute', 3],
  ])('%s while the microphone opens: applied as it opens, never live while shown muted', async (_, presses) => {
    const openMic = slow('createMicrophoneTrack')
    service.on('POST', `/teams/${TEAM}/calls`, () => joined({ is_group: true, state: 'active' }))
    const starting = store.startGroup('c1', 'audio')
    await tick()
    for (let i = 0; i < presses; i++) store.toggleMute()
    const [mic] = await (async () => {
      openMic()
      await starting
      return media.tracks.filter((t) => t.kind === 'audio')
    })()
    const wantMuted = presses % 2 === 1
    expect([store.muted, mic.isMuted]).toEqual([wantMuted, wantMuted])
    expect(store.participants[0]).toMatchObject({ isLocal: true, micEnabled: !wantMuted })
    // What the room heard: the microphone was published in the state shown.
    const publish = media.room().localParticipant.publishTrack
    expect(publish).toHaveBeenCalledWith(mic, { source: 'microphone' })
  })

  it('a microphone muted while it opens is muted before anything publishes it', async () => {
    const openMic = slow('createMicrophoneTrack')
    service.on('POST', `/teams/${TEAM}/calls`, () => joined({ is_group: true, state: 'active' }))
    const starting = store.startGroup('c1', 'audio')
    await tick()
    store.toggleMute()
    const mutedAtPublish: boolean[] = []
    const room = media.room()
    room.localParticipant.publishTrack.mockImplementation(async (track) => {
      mutedAtPublish.push(track.isMuted)
      room.published.push(track)
    })
    openMic()
    await starting
    expect(mutedAtPublish).toEqual([true])
  })
})

describe('frames that cross the answers', () => {
  it('a call_accepted that comes before the create answer is kept: no ringing after it', async () => {
    const answer = deferred<unknown>()
    service.on('POST', `/teams/${TEAM}/calls`, () => answer.promise)
    const starting = store.startDirect('d1', PEER, 'audio')
    await tick()
    frame('call_accepted', { call_id: 'call1', device_id: 'their-device' })
    answer.resolve(joined())
    await starting
    expect([store.phase, rings.at(-1)]).toEqual(['connecting', 'stop'])
    peerJoins()
    expect(store.phase).toBe('active')
  })

  it('a call_ended that comes before the create answer ends the call; frames of other calls are not kept', async () => {
    const answer = deferred<unknown>()
    service.on('POST', `/teams/${TEAM}/calls`, () => answer.promise)
    const starting = store.startDirect('d1', PEER, 'audio')
    await tick()
    frame('call_ended', { call_id: 'other', outcome: 'completed', duration_s: 0 })
    frame('call_ended', { call_id: 'call1', outcome: 'declined', duration_s: 0 })
    answer.resolve(joined())
    await starting
    expect([store.phase, store.call?.outcome, media.room().connected]).toEqual(['ended', 'declined', false])
  })

  it("an ended group call's record counts everyone who took part, not who was left", async () => {
    service.on('POST', `/teams/${TEAM}/calls`, () =>
      joined({ is_group: true, state: 'active', channel_id: 'c1', participant_ids: [ME] }),
    )
    await store.startGroup('c1', 'audio')
    media.room().addRemote(remote('u_a:phone'))
    frame('call_updated', {
      channel_id: 'c1',
      call: record({ is_group: true, state: 'active', channel_id: 'c1', participant_ids: [ME, 'u_a', 'u_b'] }),
    })
    media.room().remoteParticipants.clear()
    frame('call_ended', { call_id: 'call1', outcome: 'completed', duration_s: 60 })
    expect(store.phase).toBe('ended')
    expect([...(store.call?.participant_ids ?? [])].sort()).toEqual([ME, 'u_a', 'u_b'].sort())
  })
})
