// The voice-note recorder: one recording at a time over a capture back-end (the
// mobile runtime's recorder plugin, or the web view's media recorder), with one
// retry of a failed start, level sampling for the live waveform and a stop by
// itself at the length limit.
import { isNativePlatform } from '@/services/platform'
import {
  AMPLITUDE_POLL_MS,
  buildWaveform,
  isVoiceError,
  VOICE_MAX_DURATION_MS,
  VoiceError,
  type Recording,
  type RecordingProfile,
  type VoiceErrorCode,
} from '@/utils/voice'
import type { RecorderBackend } from '@/services/voiceBackend'
import { WebRecorderBackend } from '@/services/voiceWebBackend'

export type { RecorderBackend } from '@/services/voiceBackend'

export type RecorderState = 'idle' | 'requesting' | 'recording' | 'stopping'

/** Start failures that another attempt cannot mend. */
export const FATAL_START_CODES: readonly VoiceErrorCode[] = ['permission-denied', 'insecure-context', 'no-microphone']

/** The native back-end on the mobile runtime, the web one on the desktop and the web. */
export async function createRecorderBackend(): Promise<RecorderBackend> {
  if (isNativePlatform()) {
    const { NativeRecorderBackend } = await import('@/services/voiceNativeBackend')
    return new NativeRecorderBackend()
  }
  return new WebRecorderBackend()
}

export interface VoiceRecorderOptions {
  /** Defaults to `createRecorderBackend` at the first start. */
  backend?: RecorderBackend
  onAmplitude?: (level: number) => void
  onAutoStop?: (recording: Recording) => void
  onAutoStopError?: (error: unknown) => void
}

export class VoiceRecorder {
  private backend: RecorderBackend | null
  private state: RecorderState = 'idle'
  private samples: number[] = []
  private startedAt = 0
  private poll: ReturnType<typeof setInterval> | null = null
  private autoStop: ReturnType<typeof setTimeout> | null = null
  private starting: Promise<void> | null = null
  private last: Recording | null = null

  constructor(private readonly options: VoiceRecorderOptions = {}) {
    this.backend = options.backend ?? null
  }

  get profile(): RecordingProfile | null {
    return this.backend?.profile ?? null
  }

  getState(): RecorderState {
    return this.state
  }

  getDuration(): number {
    return this.state === 'recording' || this.state === 'stopping' ? Date.now() - this.startedAt : 0
  }

  getRecording(): Recording | null {
    return this.last
  }

  start(): Promise<void> {
    if (this.state !== 'idle') return Promise.reject(new VoiceError('busy', `cannot start while ${this.state}`))
    this.state = 'requesting'
    this.samples = []
    this.last = null
    const run = this.run()
    this.starting = run
    const settle = () => {
      if (this.starting === run) this.starting = null
    }
    run.then(settle, settle)
    return run
  }

  private async run(): Promise<void> {
    try {
      const backend = (this.backend ??= await createRecorderBackend())
      try {
        await backend.ensurePermission()
      } catch (e) {
        throw isVoiceError(e) ? e : new VoiceError('permission-denied', errorText(e))
      }
      try {
        await backend.start()
      } catch (first) {
        if (isVoiceError(first) && FATAL_START_CODES.includes(first.code)) throw first
        await backend.cancel().catch(() => {})
        try {
          await backend.start()
        } catch (second) {
          throw new VoiceError('record-failed', errorText(second) || 'unable to record audio')
        }
      }
    } catch (e) {
      this.state = 'idle'
      throw e
    }
    this.state = 'recording'
    this.startedAt = Date.now()
    this.poll = setInterval(() => void this.sample(), AMPLITUDE_POLL_MS)
    this.autoStop = setTimeout(() => {
      this.autoStop = null
      this.stop().then(
        (recording) => this.options.onAutoStop?.(recording),
        (error) => this.options.onAutoStopError?.(error),
      )
    }, VOICE_MAX_DURATION_MS)
  }

  private async sample(): Promise<void> {
    const backend = this.backend
    if (!backend || this.state !== 'recording') return
    let level: number
    try {
      level = await backend.amplitude()
    } catch {
      level = 0
    }
    if (this.state !== 'recording') return
    this.samples.push(level)
    this.options.onAmplitude?.(level)
  }

  private stopTimers(): void {
    if (this.poll !== null) clearInterval(this.poll)
    if (this.autoStop !== null) clearTimeout(this.autoStop)
    this.poll = null
    this.autoStop = null
  }

  async stop(): Promise<Recording> {
    if (this.starting) await this.starting.catch(() => {})
    if (this.state !== 'recording' || !this.backend)
      throw new VoiceError('record-failed', `cannot stop while ${this.state}`)
    const elapsed = Date.now() - this.startedAt
    this.state = 'stopping'
    this.stopTimers()
    try {
      const result = await this.backend.stop()
      const recording: Recording = {
        ...result,
        duration: result.duration > 0 ? result.duration : elapsed,
        waveform: buildWaveform(this.samples),
      }
      this.last = recording
      return recording
    } finally {
      this.samples = []
      this.state = 'idle'
    }
  }

  async cancel(): Promise<void> {
    if (this.starting) await this.starting.catch(() => {})
    this.stopTimers()
    this.samples = []
    if (this.state === 'idle') return
    this.state = 'stopping'
    await this.backend?.cancel().catch(() => {})
    this.state = 'idle'
    const last = this.last
    if (last) {
      this.last = null
      await this.discard(last)
    }
  }

  /** Deletes a recording's file (native recordings only have one). */
  async discard(recording: Pick<Recording, 'path'>): Promise<void> {
    if (recording.path && this.backend) await this.backend.deleteFile(recording.path).catch(() => {})
  }
}

function errorText(e: unknown): string {
  if (e instanceof Error) return e.message
  return e === undefined || e === null ? '' : String(e)
}
