// Voice capture in the web view (desktop and web): an audio-only stream, the media
// recorder keeping the whole note in memory, and an analyser for the input level.
import { mapMediaError, VOICE_PROFILE_WEB, VoiceError, type RecordingProfile } from '@/utils/voice'
import type { BackendRecording, RecorderBackend } from '@/services/voiceBackend'

/** Recorder types in order of preference; the recorder's default when none is supported. */
export const WEB_RECORDER_TYPES = [
  'audio/webm;codecs=opus',
  'audio/ogg;codecs=opus',
  'audio/mp4',
  'audio/webm',
  'audio/ogg',
] as const

const ANALYSER_FFT_SIZE = 512

/** The capture function, or the error of a page that has none (plain HTTP pages lack it). */
export function requireMediaDevices(message: string): MediaDevices {
  const devices = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices
  if (devices && typeof devices.getUserMedia === 'function') return devices
  const secure = typeof window !== 'undefined' && window.isSecureContext
  throw new VoiceError(secure ? 'record-failed' : 'insecure-context', message)
}

function pickRecorderType(): string | undefined {
  const supported = (type: string) => {
    try {
      return typeof MediaRecorder.isTypeSupported === 'function' && MediaRecorder.isTypeSupported(type)
    } catch {
      return false
    }
  }
  return WEB_RECORDER_TYPES.find(supported)
}

export class WebRecorderBackend implements RecorderBackend {
  readonly profile: RecordingProfile = VOICE_PROFILE_WEB
  private stream: MediaStream | null = null
  private recorder: MediaRecorder | null = null
  private chunks: Blob[] = []
  private startedAt = 0
  private context: AudioContext | null = null
  private analyser: AnalyserNode | null = null
  private levelBuffer: Uint8Array<ArrayBuffer> | null = null

  async ensurePermission(): Promise<void> {}

  async start(): Promise<void> {
    const devices = requireMediaDevices('getUserMedia is unavailable on this origin')
    let stream: MediaStream
    try {
      stream = await devices.getUserMedia({ audio: true, video: false })
    } catch (e) {
      throw mapMediaError(e)
    }
    this.stream = stream
    try {
      const type = pickRecorderType()
      const recorder = type ? new MediaRecorder(stream, { mimeType: type }) : new MediaRecorder(stream)
      this.chunks = []
      this.startedAt = Date.now()
      recorder.ondataavailable = (event) => {
        if (event.data && event.data.size > 0) this.chunks.push(event.data)
      }
      recorder.start()
      this.recorder = recorder
    } catch {
      this.teardown()
      throw new VoiceError('record-failed', 'could not start the recorder')
    }
    this.attachAnalyser(stream)
  }

  private attachAnalyser(stream: MediaStream): void {
    const Context =
      globalThis.AudioContext ?? (globalThis as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext
    if (!Context) return
    try {
      const context = new Context()
      const analyser = context.createAnalyser()
      analyser.fftSize = ANALYSER_FFT_SIZE
      context.createMediaStreamSource(stream).connect(analyser)
      this.context = context
      this.analyser = analyser
      this.levelBuffer = new Uint8Array(ANALYSER_FFT_SIZE)
    } catch {
      this.closeContext()
    }
  }

  async stop(): Promise<BackendRecording> {
    const recorder = this.recorder
    if (!recorder) throw new VoiceError('record-failed', 'not recording')
    const duration = Date.now() - this.startedAt
    await new Promise<void>((resolve) => {
      if (recorder.state === 'inactive') return resolve()
      recorder.onstop = () => resolve()
      recorder.stop()
    })
    const blob = new Blob(this.chunks, { type: recorder.mimeType || this.profile.mimeType })
    this.chunks = []
    this.teardown()
    return { blob, duration, mimeType: blob.type || this.profile.mimeType, size: blob.size }
  }

  async cancel(): Promise<void> {
    const recorder = this.recorder
    if (recorder && recorder.state !== 'inactive') {
      recorder.onstop = null
      try {
        recorder.stop()
      } catch {
        // already stopped
      }
    }
    this.chunks = []
    this.teardown()
  }

  amplitude(): number {
    if (!this.analyser || !this.levelBuffer) return 0
    this.analyser.getByteTimeDomainData(this.levelBuffer)
    let sum = 0
    for (const byte of this.levelBuffer) {
      const v = (byte - 128) / 128
      sum += v * v
    }
    return Math.min(1, 2 * Math.sqrt(sum / this.levelBuffer.length))
  }

  async deleteFile(): Promise<void> {}

  private closeContext(): void {
    const context = this.context
    this.context = null
    this.analyser = null
    this.levelBuffer = null
    if (context) context.close().catch(() => {})
  }

  private teardown(): void {
    for (const track of this.stream?.getTracks() ?? []) track.stop()
    this.stream = null
    this.recorder = null
    this.closeContext()
  }
}
