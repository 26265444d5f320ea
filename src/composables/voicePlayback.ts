// Voice notes play through one controller per conversation screen: one audio
// element at a time, a shared speed kept as a preference, continuing with the next
// voice note of the list, and stalled or unplayable audio reported as a message key.
import {
  computed,
  inject,
  onBeforeUnmount,
  provide,
  reactive,
  ref,
  toValue,
  watch,
  type InjectionKey,
  type MaybeRefOrGetter,
} from 'vue'
import { getCachedPlaybackUrl, holdPlaybackUrl, prefetchFile } from '@/data/downloads'
import { getStoredValue, setStoredValue, STORAGE_KEYS } from '@/services/storage'
import type { Message } from '@/types/message'
import { voiceFileRequest } from '@/utils/voice'

export const VOICE_PLAYBACK_RATES = [1, 1.5, 2] as const
export const VOICE_STALL_TIMEOUT_MS = 10000
/** Streams whose first reported time is above this start late: their time counts from there. */
export const VOICE_START_OFFSET_TOLERANCE_S = 1
export const AUDIO_UNSUPPORTED_KEY = 'chat.audioUnsupported'
export const PLAYBACK_FAILED_KEY = 'chat.playbackFailed'

export interface VoicePlayback {
  readonly currentMessageId: string | null
  readonly playing: boolean
  readonly currentTime: number
  readonly errorKey: string | null
  readonly hasError: boolean
  readonly rate: number
  play(id: string): Promise<void>
  pause(): void
  toggle(id: string): Promise<void>
  stop(): void
  cycleRate(): void
}

export const VOICE_PLAYBACK_KEY: InjectionKey<VoicePlayback> = Symbol('voicePlayback')

type VoiceMessage = Pick<Message, 'id' | 'voice_url'> & Partial<Pick<Message, 'voice_duration'>>

export interface VoicePlaybackOptions {
  /** The element's maker; tests pass a fake. */
  createAudio?: () => HTMLAudioElement
  /** The cached copy the player can load, or null to play the remote URL. */
  cachedSource?: (url: string) => Promise<string | null>
  /** Starts caching a note played from its remote URL (bounded by its announced duration). */
  prefetch?: (url: string, durationSeconds?: number | null) => void
}

function prefetchVoice(url: string, durationSeconds?: number | null): void {
  void prefetchFile(url, voiceFileRequest(url, durationSeconds)).catch(() => undefined)
}

function parseRate(stored: string | null): number | null {
  const n = Number(stored)
  return (VOICE_PLAYBACK_RATES as readonly number[]).includes(n) ? n : null
}

export function createVoicePlayback(
  messages: MaybeRefOrGetter<readonly VoiceMessage[]>,
  options: VoicePlaybackOptions = {},
): VoicePlayback & { dispose(): void } {
  const createAudio = options.createAudio ?? (() => new Audio())
  const cachedSource = options.cachedSource ?? getCachedPlaybackUrl
  const prefetch = options.prefetch ?? prefetchVoice

  const currentMessageId = ref<string | null>(null)
  const playing = ref(false)
  const currentTime = ref(0)
  const errorKey = ref<string | null>(null)
  const rate = ref<number>(VOICE_PLAYBACK_RATES[0])

  let audio: HTMLAudioElement | null = null
  let detach: (() => void) | null = null
  // The cached copy being played is not revoked under it (say, by a cache clear).
  let letGo: (() => void) | null = null
  let request = 0
  let stallTimer: ReturnType<typeof setTimeout> | null = null
  let startOffset = 0
  let disposed = false

  void getStoredValue(STORAGE_KEYS.voicePlaybackRate)
    .then((stored) => {
      const found = parseRate(stored)
      if (found === null || disposed) return
      rate.value = found
      applyRate()
    })
    .catch(() => undefined)

  function list(): readonly VoiceMessage[] {
    return toValue(messages)
  }

  function applyRate(): void {
    if (!audio) return
    audio.defaultPlaybackRate = rate.value
    audio.playbackRate = rate.value
  }

  function disarm(): void {
    if (stallTimer !== null) clearTimeout(stallTimer)
    stallTimer = null
  }

  function arm(): void {
    disarm()
    stallTimer = setTimeout(() => {
      stallTimer = null
      errorKey.value = AUDIO_UNSUPPORTED_KEY
      playing.value = false
      audio?.pause()
    }, VOICE_STALL_TIMEOUT_MS)
  }

  function setSource(el: HTMLAudioElement, src: string, remote: boolean): void {
    letGo?.()
    letGo = remote ? null : holdPlaybackUrl(src)
    el.src = src
  }

  function dropElement(): void {
    disarm()
    detach?.()
    detach = null
    letGo?.()
    letGo = null
    if (audio) {
      audio.pause()
      audio.removeAttribute('src')
    }
    audio = null
  }

  function nextVoiceAfter(id: string): string | null {
    const all = list()
    const at = all.findIndex((m) => m.id === id)
    if (at < 0) return null
    return all.slice(at + 1).find((m) => !!m.voice_url)?.id ?? null
  }

  function attach(el: HTMLAudioElement): void {
    const on: Record<string, () => void> = {
      timeupdate: () => {
        disarm()
        const t = el.currentTime
        if (t > 0 && (startOffset === 0 || t < startOffset)) startOffset = t
        currentTime.value = startOffset > VOICE_START_OFFSET_TOLERANCE_S ? Math.max(0, t - startOffset) : t
      },
      loadedmetadata: disarm,
      progress: () => {
        if (stallTimer !== null) arm()
      },
      play: () => {
        playing.value = true
        errorKey.value = null
      },
      pause: () => {
        if (!el.paused) return
        disarm()
        playing.value = false
      },
      error: () => {
        disarm()
        const code = el.error?.code
        errorKey.value = code === 3 || code === 4 ? AUDIO_UNSUPPORTED_KEY : PLAYBACK_FAILED_KEY
        playing.value = false
      },
      ended: () => {
        playing.value = false
        currentTime.value = 0
        const ended = currentMessageId.value
        const next = ended ? nextVoiceAfter(ended) : null
        if (next) void play(next)
        else stop()
      },
    }
    for (const [name, fn] of Object.entries(on)) el.addEventListener(name, fn)
    detach = () => {
      for (const [name, fn] of Object.entries(on)) el.removeEventListener(name, fn)
    }
  }

  /** Starts the element and settles `playing` unless a newer request came meanwhile. */
  async function start(el: HTMLAudioElement, mine: number): Promise<void> {
    arm()
    try {
      await el.play()
      if (mine === request) playing.value = true
    } catch {
      if (mine !== request) return
      disarm()
      playing.value = false
      errorKey.value ??= PLAYBACK_FAILED_KEY
    }
  }

  async function sourceOf(url: string): Promise<{ src: string; remote: boolean }> {
    const cached = await cachedSource(url).catch(() => null)
    return cached ? { src: cached, remote: false } : { src: url, remote: true }
  }

  async function play(id: string): Promise<void> {
    const mine = ++request
    errorKey.value = null
    const note = list().find((m) => m.id === id)
    const url = note?.voice_url
    if (!url) return
    const { src, remote } = await sourceOf(url)
    // A newer play, a stop or the end of the screen came while the source was found.
    if (mine !== request || disposed) return
    if (remote) prefetch(url, note?.voice_duration)
    if (id !== currentMessageId.value) {
      dropElement()
      currentMessageId.value = id
      currentTime.value = 0
      startOffset = 0
    }
    if (!audio) {
      audio = createAudio()
      audio.preload = 'auto'
      attach(audio)
      setSource(audio, src, remote)
      applyRate()
    } else if (audio.src !== src) {
      setSource(audio, src, remote)
      audio.load()
      applyRate()
      startOffset = 0
    } else if (audio.error) {
      // A failed element stays failed: play() alone would not fetch or decode again,
      // so pressing play after an error would do nothing.
      audio.load()
      applyRate()
      startOffset = 0
    }
    await start(audio, mine)
  }

  function pause(): void {
    playing.value = false
    audio?.pause()
  }

  async function toggle(id: string): Promise<void> {
    if (currentMessageId.value === id && playing.value) pause()
    else await play(id)
  }

  function stop(): void {
    request += 1
    dropElement()
    currentMessageId.value = null
    playing.value = false
    currentTime.value = 0
    errorKey.value = null
    startOffset = 0
  }

  function cycleRate(): void {
    const at = (VOICE_PLAYBACK_RATES as readonly number[]).indexOf(rate.value)
    rate.value = VOICE_PLAYBACK_RATES[(at + 1) % VOICE_PLAYBACK_RATES.length]!
    applyRate()
    void setStoredValue(STORAGE_KEYS.voicePlaybackRate, String(rate.value)).catch(() => undefined)
  }

  // A pending note that gets its uploaded URL plays on from there; a note that
  // leaves the list stops.
  const stopWatch = watch(
    () => {
      const id = currentMessageId.value
      if (!id) return null
      const m = list().find((x) => x.id === id)
      return { id, url: m ? (m.voice_url ?? '') : null }
    },
    async (now, before) => {
      if (!now || now.id !== before?.id) return
      if (now.url === null) {
        stop()
        return
      }
      if (!now.url || now.url === before.url || !audio) return
      const mine = ++request
      const { src, remote } = await sourceOf(now.url)
      if (mine !== request || !audio) return
      setSource(audio, src, remote)
      audio.load()
      applyRate()
      startOffset = 0
      currentTime.value = 0
      await start(audio, mine)
    },
  )

  function dispose(): void {
    disposed = true
    stopWatch()
    stop()
  }

  return reactive({
    currentMessageId,
    playing,
    currentTime,
    errorKey,
    hasError: computed(() => errorKey.value !== null),
    rate,
    play,
    pause,
    toggle,
    stop,
    cycleRate,
    dispose,
  })
}

/** Creates the screen's controller, gives it to everything below, and stops it with the screen. */
export function provideVoicePlayback(messages: MaybeRefOrGetter<readonly VoiceMessage[]>): VoicePlayback {
  const controller = createVoicePlayback(messages)
  provide(VOICE_PLAYBACK_KEY, controller)
  onBeforeUnmount(controller.dispose)
  return controller
}

/** The controller of the screen, or null outside one (a bubble shown elsewhere). */
export function useVoicePlayback(): VoicePlayback | null {
  return inject(VOICE_PLAYBACK_KEY, null)
}
