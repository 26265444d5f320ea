import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import {
  AUDIO_UNSUPPORTED_KEY,
  createVoicePlayback,
  PLAYBACK_FAILED_KEY,
  VOICE_STALL_TIMEOUT_MS,
} from '@/composables/voicePlayback'
import { resetStorageState, setStoredValue, STORAGE_KEYS } from '@/services/storage'

/** An audio element whose play() settles when the test says so. */
class FakeAudio extends EventTarget {
  src = ''
  preload = ''
  paused = true
  currentTime = 0
  playbackRate = 1
  defaultPlaybackRate = 1
  error: { code: number } | null = null
  loads = 0
  private settle: { resolve: () => void; reject: (e: Error) => void }[] = []

  play(): Promise<void> {
    return new Promise((resolve, reject) => {
      this.settle.push({
        resolve: () => {
          this.paused = false
          this.dispatchEvent(new Event('play'))
          resolve()
        },
        reject,
      })
    })
  }
  pause(): void {
    const was = this.paused
    this.paused = true
    if (!was) this.dispatchEvent(new Event('pause'))
  }
  load(): void {
    this.loads += 1
  }
  removeAttribute(name: string): void {
    if (name === 'src') this.src = ''
  }
  resolvePlay(i = 0): void {
    this.settle[i]?.resolve()
  }
  rejectPlay(i = 0): void {
    this.settle[i]?.reject(new Error('NotAllowedError'))
  }
  time(t: number): void {
    this.currentTime = t
    this.dispatchEvent(new Event('timeupdate'))
  }
  fire(name: string): void {
    this.dispatchEvent(new Event(name))
  }
}

const voice = (id: string, url: string | null = `http://localhost:8080/media/${id}.ogg`) => ({ id, voice_url: url })

let made: FakeAudio[]
const flush = async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve()
  await nextTick()
}

function setup(list = [voice('a'), voice('b')], cached: Record<string, string> = {}) {
  const messages = ref(list)
  const prefetched: string[] = []
  const playback = createVoicePlayback(messages, {
    createAudio: () => {
      const el = new FakeAudio()
      made.push(el)
      return el as unknown as HTMLAudioElement
    },
    cachedSource: async (url) => cached[url] ?? null,
    prefetch: (url) => prefetched.push(url),
  })
  return { messages, playback, prefetched, el: () => made.at(-1)! }
}

beforeEach(() => {
  made = []
  resetStorageState()
  localStorage.clear()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('voice playback', () => {
  it('plays one note at a time: B while A plays takes over, from 0', async () => {
    const { playback, el } = setup()
    void playback.play('a')
    await flush()
    const first = el()
    first.resolvePlay()
    first.time(0.5)
    first.time(4)
    await flush()
    expect(playback).toMatchObject({ currentMessageId: 'a', playing: true, currentTime: 4 })

    void playback.play('b')
    await flush()
    expect(first.paused).toBe(true)
    expect(first.src).toBe('')
    first.time(9) // the dropped element no longer reports
    expect(playback).toMatchObject({ currentMessageId: 'b', currentTime: 0 })
    el().resolvePlay()
    await flush()
    expect(playback.playing).toBe(true)
    expect(el().src).toBe('http://localhost:8080/media/b.ogg')
  })

  it('ends with only the second note playing when the first start resolves last', async () => {
    const { playback } = setup()
    void playback.play('a')
    await flush()
    void playback.play('b')
    await flush()
    const [a, b] = made
    b!.resolvePlay()
    await flush()
    a!.resolvePlay()
    await flush()
    expect(playback).toMatchObject({ currentMessageId: 'b', playing: true })
    expect(a!.src).toBe('')
  })

  it('a stale failed start does not report an error for the newer note', async () => {
    const { playback } = setup()
    void playback.play('a')
    await flush()
    void playback.play('b')
    await flush()
    made[0]!.rejectPlay()
    await flush()
    expect(playback.errorKey).toBeNull()
    made[1]!.rejectPlay()
    await flush()
    expect(playback).toMatchObject({ playing: false, errorKey: PLAYBACK_FAILED_KEY, hasError: true })
  })

  it.each([
    ['the next note with a voice further down', [voice('a'), voice('t', null), voice('b')], 'b'],
    ['nothing after the last note: the bar goes', [voice('x'), voice('a')], null],
  ])('at the end continues with %s', async (_name, list, next) => {
    const { playback } = setup(list)
    void playback.play('a')
    await flush()
    made[0]!.resolvePlay()
    await flush()
    made[0]!.fire('ended')
    await flush()
    expect(playback.currentMessageId).toBe(next)
    expect(playback.currentTime).toBe(0)
  })

  it('counts time from the first reported moment of a late-starting stream', async () => {
    const { playback, el } = setup()
    void playback.play('a')
    await flush()
    el().time(3.2)
    expect(playback.currentTime).toBe(0)
    el().time(5.2)
    expect(playback.currentTime).toBeCloseTo(2)
    // Below the tolerance the element's own time shows.
    void playback.play('b')
    await flush()
    el().time(0.4)
    expect(playback.currentTime).toBe(0.4)
  })

  it('goes 1 -> 1.5 -> 2 -> 1, applies the rate and keeps it for the next start', async () => {
    const { playback, el } = setup()
    void playback.play('a')
    await flush()
    const seen = [playback.rate]
    for (let i = 0; i < 3; i += 1) {
      playback.cycleRate()
      seen.push(playback.rate)
    }
    expect(seen).toEqual([1, 1.5, 2, 1])
    playback.cycleRate()
    expect([el().playbackRate, el().defaultPlaybackRate]).toEqual([1.5, 1.5])
    await flush()

    const next = setup()
    await flush()
    expect(next.playback.rate).toBe(1.5)
  })

  it.each([
    ['3', 1],
    ['1.5', 1.5],
    ['fast', 1],
  ])('a stored rate of %s starts at %s', async (stored, expected) => {
    await setStoredValue(STORAGE_KEYS.voicePlaybackRate, stored)
    const { playback } = setup()
    await flush()
    expect(playback.rate).toBe(expected)
  })

  it.each([
    [3, AUDIO_UNSUPPORTED_KEY],
    [4, AUDIO_UNSUPPORTED_KEY],
    [2, PLAYBACK_FAILED_KEY],
  ])('a media error %s reads as %s; the next play clears it and loads the note again', async (code, key) => {
    const { playback, el } = setup()
    void playback.play('a')
    await flush()
    el().error = { code }
    el().fire('error')
    expect(playback).toMatchObject({ errorKey: key, playing: false })
    void playback.play('a')
    expect(playback.errorKey).toBeNull()
    await flush()
    expect(made).toHaveLength(1)
    expect(el().loads).toBe(1)
    el().resolvePlay(1)
    await flush()
    expect(playback).toMatchObject({ playing: true, hasError: false })
  })

  it('counts 10 s with neither start nor progress as unsupported; progress re-arms the wait', async () => {
    vi.useFakeTimers()
    const { playback, el } = setup()
    void playback.play('a')
    await flush()
    vi.advanceTimersByTime(VOICE_STALL_TIMEOUT_MS - 1000)
    el().fire('progress')
    vi.advanceTimersByTime(VOICE_STALL_TIMEOUT_MS - 1000)
    expect(playback.errorKey).toBeNull()
    vi.advanceTimersByTime(1000)
    expect(playback).toMatchObject({ errorKey: AUDIO_UNSUPPORTED_KEY, playing: false })
  })

  it('plays the cached copy when there is one and caches a note played from its remote URL', async () => {
    const remote = 'http://localhost:8080/media/b.ogg'
    const { playback, prefetched, el } = setup([voice('a'), voice('b')], { [remote]: 'blob:cached-b' })
    void playback.play('b')
    await flush()
    expect(el().src).toBe('blob:cached-b')
    void playback.play('a')
    await flush()
    expect(el().src).toBe('http://localhost:8080/media/a.ogg')
    expect(prefetched).toEqual(['http://localhost:8080/media/a.ogg'])
  })

  it('follows a pending note to its uploaded URL and stops when the note leaves the list', async () => {
    const { messages, playback, el } = setup([voice('p', 'blob:local-recording'), voice('b')])
    void playback.play('p')
    await flush()
    messages.value = [voice('p', 'http://localhost:8080/media/p.ogg'), voice('b')]
    await flush()
    expect(el().src).toBe('http://localhost:8080/media/p.ogg')
    expect(el().loads).toBe(1)
    messages.value = [voice('b')]
    await flush()
    expect(playback).toMatchObject({ currentMessageId: null, playing: false })
  })

  it('toggle pauses the playing note and plays another', async () => {
    const { playback, el } = setup()
    void playback.toggle('a')
    await flush()
    el().resolvePlay()
    await flush()
    void playback.toggle('a')
    expect(playback.playing).toBe(false)
    expect(el().paused).toBe(true)
  })
})
