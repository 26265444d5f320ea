import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { BackendRecording, RecorderBackend } from '@/services/voiceBackend'
import { VoiceRecorder } from '@/services/voiceRecorder'
import { stubMicrophone } from '@/services/__tests__/voiceMedia'
import { NativeRecorderBackend, type NativeRecorderAccess } from '@/services/voiceNativeBackend'
import { WebRecorderBackend } from '@/services/voiceWebBackend'
import { VOICE_PROFILE_NATIVE, VOICE_PROFILE_WEB, VoiceError } from '@/utils/voice'

/** A back-end whose start fails with the queued errors first. */
function fakeBackend(startFailures: unknown[] = [], result: Partial<BackendRecording> = {}) {
  const calls: string[] = []
  let level = 0
  const backend: RecorderBackend & { calls: string[]; setLevel(v: number): void } = {
    profile: VOICE_PROFILE_WEB,
    calls,
    setLevel: (v) => (level = v),
    ensurePermission: async () => void calls.push('permission'),
    start: async () => {
      calls.push('start')
      const failure = startFailures.shift()
      if (failure) throw failure
    },
    stop: async () => {
      calls.push('stop')
      return { blob: new Blob(['x'.repeat(2000)]), duration: 0, mimeType: 'audio/webm', size: 2000, ...result }
    },
    cancel: async () => void calls.push('cancel'),
    amplitude: () => level,
    deleteFile: async (path) => void calls.push(`delete ${path}`),
  }
  return backend
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('VoiceRecorder', () => {
  it('records 7.3 s: about 73 samples, a 60-value waveform from one sample each', async () => {
    const backend = fakeBackend()
    const levels: number[] = []
    const rec = new VoiceRecorder({ backend, onAmplitude: (l) => levels.push(l) })
    await rec.start()
    expect(rec.getState()).toBe('recording')
    for (let i = 0; i < 73; i++) {
      backend.setLevel(i === 10 ? 0.9 : 0.3)
      await vi.advanceTimersByTimeAsync(100)
    }
    const recording = await rec.stop()
    expect(levels).toHaveLength(73)
    expect(recording.duration).toBe(7300)
    expect(recording.waveform).toHaveLength(60)
    expect(recording.waveform[10]).toBe(1)
    expect(rec.getState()).toBe('idle')
    expect(rec.getRecording()).toBe(recording)
  })

  it('records 2 s into about 20 waveform values and keeps the back-end duration when it has one', async () => {
    const rec = new VoiceRecorder({ backend: fakeBackend([], { duration: 1980 }) })
    await rec.start()
    await vi.advanceTimersByTimeAsync(2000)
    const recording = await rec.stop()
    expect(recording.waveform).toHaveLength(20)
    expect(recording.duration).toBe(1980)
  })

  it('refuses a second start with "busy" and a stop while idle with "record-failed"', async () => {
    const rec = new VoiceRecorder({ backend: fakeBackend() })
    await rec.start()
    await expect(rec.start()).rejects.toMatchObject({ code: 'busy', message: 'cannot start while recording' })
    await rec.stop()
    await expect(rec.stop()).rejects.toMatchObject({ code: 'record-failed', message: 'cannot stop while idle' })
  })

  it.each([
    [
      'a transient failure is retried once',
      [new Error('glitch')],
      'recording',
      ['permission', 'start', 'cancel', 'start'],
    ],
    [
      'two failures give record-failed',
      [new Error('one'), new Error('two')],
      'record-failed',
      ['permission', 'start', 'cancel', 'start'],
    ],
    [
      'a refused permission is not retried',
      [new VoiceError('permission-denied')],
      'permission-denied',
      ['permission', 'start'],
    ],
    ['no microphone is not retried', [new VoiceError('no-microphone')], 'no-microphone', ['permission', 'start']],
    [
      'an insecure page is not retried',
      [new VoiceError('insecure-context')],
      'insecure-context',
      ['permission', 'start'],
    ],
  ])('%s', async (_, failures, outcome, calls) => {
    const backend = fakeBackend([...failures])
    const rec = new VoiceRecorder({ backend })
    const started = rec.start()
    if (outcome === 'recording') await started
    else await expect(started).rejects.toMatchObject({ name: 'VoiceError', code: outcome })
    expect(backend.calls).toEqual(calls)
    expect(rec.getState()).toBe(outcome === 'recording' ? 'recording' : 'idle')
    if (outcome === 'record-failed') await expect(started).rejects.toMatchObject({ message: 'two' })
  })

  it('maps a permission failure that is not a VoiceError to "permission-denied"', async () => {
    const backend = fakeBackend()
    backend.ensurePermission = async () => {
      throw new Error('plugin broke')
    }
    const rec = new VoiceRecorder({ backend })
    await expect(rec.start()).rejects.toMatchObject({ code: 'permission-denied' })
    expect(rec.getState()).toBe('idle')
  })

  it('stops by itself after five minutes and hands the result to onAutoStop', async () => {
    const onAutoStop = vi.fn()
    const rec = new VoiceRecorder({ backend: fakeBackend(), onAutoStop })
    await rec.start()
    await vi.advanceTimersByTimeAsync(300_000)
    expect(onAutoStop).toHaveBeenCalledTimes(1)
    expect(onAutoStop.mock.calls[0][0].duration).toBe(300_000)
    expect(onAutoStop.mock.calls[0][0].waveform).toHaveLength(60)
    expect(rec.getState()).toBe('idle')
  })

  it('cancel waits for a start in progress and leaves nothing running', async () => {
    const backend = fakeBackend()
    const onAmplitude = vi.fn()
    const rec = new VoiceRecorder({ backend, onAmplitude })
    void rec.start()
    await rec.cancel()
    expect(backend.calls).toEqual(['permission', 'start', 'cancel'])
    expect(rec.getState()).toBe('idle')
    await vi.advanceTimersByTimeAsync(400_000)
    expect(onAmplitude).not.toHaveBeenCalled()
  })
})

describe('WebRecorderBackend', () => {
  function stubMedia(getUserMedia: () => Promise<unknown>) {
    const track = stubMicrophone('audio/ogg;codecs=opus', 900, getUserMedia)
    return { track, stream: { getTracks: () => [track] } }
  }

  afterEach(() => vi.unstubAllGlobals())

  it('records with the first supported type and stops the microphone afterwards', async () => {
    const media = stubMedia(async () => media.stream)
    const backend = new WebRecorderBackend()
    await backend.start()
    await vi.advanceTimersByTimeAsync(1500)
    const result = await backend.stop()
    expect(result).toMatchObject({ duration: 1500, mimeType: 'audio/ogg;codecs=opus', size: 900 })
    expect(media.track.stop).toHaveBeenCalled()
  })

  it('maps a refused stream and fails without a capture function by the page security', async () => {
    stubMedia(async () => {
      throw Object.assign(new Error('denied'), { name: 'NotAllowedError' })
    })
    await expect(new WebRecorderBackend().start()).rejects.toMatchObject({ code: 'permission-denied' })
    vi.stubGlobal('navigator', {})
    vi.stubGlobal('isSecureContext', false)
    await expect(new WebRecorderBackend().start()).rejects.toMatchObject({
      code: 'insecure-context',
      message: 'getUserMedia is unavailable on this origin',
    })
    vi.stubGlobal('isSecureContext', true)
    await expect(new WebRecorderBackend().start()).rejects.toMatchObject({ code: 'record-failed' })
  })

  it('cancel stops the tracks of a running recording', async () => {
    const media = stubMedia(async () => media.stream)
    const backend = new WebRecorderBackend()
    await backend.start()
    await backend.cancel()
    expect(media.track.stop).toHaveBeenCalled()
    await expect(backend.stop()).rejects.toMatchObject({ code: 'record-failed', message: 'not recording' })
  })
})

describe('NativeRecorderBackend', () => {
  function fakeRuntime(overrides: Partial<NativeRecorderAccess> = {}): NativeRecorderAccess {
    return {
      platform: 'android',
      checkPermissions: async () => ({ recordAudio: 'prompt' }),
      requestPermissions: async () => ({ recordAudio: 'granted' }),
      startRecording: vi.fn(async () => {}),
      stopRecording: async () => ({ uri: 'file:///rec.m4a', duration: 2100 }),
      cancelRecording: async () => {},
      getCurrentAmplitude: async () => ({ value: 0.1 }),
      statFile: async () => ({ size: 4096 }),
      deleteFile: vi.fn(async () => {
        throw new Error('gone')
      }),
      ...overrides,
    }
  }

  it('asks for the microphone and records with the voice profile; iOS uses 44.1 kHz and dB levels', async () => {
    const android = fakeRuntime()
    const backend = new NativeRecorderBackend(android)
    await backend.ensurePermission()
    await backend.start()
    expect(android.startRecording).toHaveBeenCalledWith({
      bitRate: 64000,
      sampleRate: 16000,
      audioSessionMode: 'VOICE_CHAT',
    })
    expect(await backend.amplitude()).toBe(0.1)
    expect(await backend.stop()).toEqual({ path: 'file:///rec.m4a', duration: 2100, mimeType: 'audio/mp4', size: 4096 })
    await backend.deleteFile('file:///rec.m4a')

    const ios = fakeRuntime({ platform: 'ios' })
    const onIos = new NativeRecorderBackend(ios)
    await onIos.start()
    expect(ios.startRecording).toHaveBeenCalledWith(expect.objectContaining({ sampleRate: 44100 }))
    expect(await onIos.amplitude()).toBeCloseTo(0.6)
    expect(onIos.profile).toBe(VOICE_PROFILE_NATIVE)
  })

  it.each([
    [
      'a refused permission',
      fakeRuntime({ requestPermissions: async () => ({ recordAudio: 'denied' }) }),
      'permission',
      'permission-denied',
    ],
    ['no file uri', fakeRuntime({ stopRecording: async () => ({ duration: 3 }) }), 'stop', 'unreadable'],
  ])('%s', async (_, runtime, step, code) => {
    const backend = new NativeRecorderBackend(runtime)
    const op = step === 'permission' ? backend.ensurePermission() : backend.stop()
    await expect(op).rejects.toMatchObject({ code })
  })

  it('reads an unknown size as 0 and an amplitude failure as silence', async () => {
    const backend = new NativeRecorderBackend(
      fakeRuntime({
        statFile: async () => Promise.reject(new Error('no')),
        getCurrentAmplitude: async () => Promise.reject(new Error('no')),
      }),
    )
    expect((await backend.stop()).size).toBe(0)
    expect(await backend.amplitude()).toBe(0)
  })
})
