// Voice notes: the error type shared by the recorder and call media capture, the
// checks a finished recording must pass, and the arithmetic of durations, levels
// and waveforms. No browser or runtime objects here, so all of it runs in tests.

export const VOICE_ERROR_CODES = [
  'busy',
  'empty',
  'no-microphone',
  'permission-denied',
  'record-failed',
  'too-short',
  'unreadable',
  'upload-failed',
  'insecure-context',
  'offline',
] as const
export type VoiceErrorCode = (typeof VOICE_ERROR_CODES)[number]

export class VoiceError extends Error {
  readonly code: VoiceErrorCode

  constructor(code: VoiceErrorCode, message?: string) {
    super(message || code)
    this.name = 'VoiceError'
    this.code = code
  }
}

export function isVoiceError(err: unknown): err is VoiceError {
  return err instanceof VoiceError || (err instanceof Error && err.name === 'VoiceError' && 'code' in err)
}

export interface RecordingProfile {
  mimeType: string
  extension: string
  bitRate: number
  sampleRate: number
  channels: number
}

export const VOICE_PROFILE_NATIVE: RecordingProfile = {
  mimeType: 'audio/mp4',
  extension: 'm4a',
  bitRate: 64000,
  sampleRate: 16000,
  channels: 1,
}
/** The sample rate of the native profile on iOS. */
export const VOICE_NATIVE_SAMPLE_RATE_IOS = 44100

/** Only the type matters: it is the fall-back type of a web recording. */
export const VOICE_PROFILE_WEB: RecordingProfile = {
  mimeType: 'audio/webm',
  extension: 'webm',
  bitRate: 64000,
  sampleRate: 16000,
  channels: 1,
}

export interface Recording {
  /** The file of a native recording. */
  path?: string
  /** The data of a web recording. */
  blob?: Blob
  /** Milliseconds. */
  duration: number
  mimeType: string
  /** Bytes. */
  size: number
  /** Levels 0 to 1; filled by the controller. */
  waveform: number[]
}

export const VOICE_MIN_DURATION_MS = 500
export const VOICE_MAX_DURATION_MS = 300_000
export const VOICE_MIN_BYTES = 512
export const AMPLITUDE_POLL_MS = 100
export const LEVEL_FLOOR_DB = -50
export const WAVEFORM_BARS = 60

const PERMISSION_ERRORS = new Set(['NotAllowedError', 'SecurityError', 'PermissionDeniedError'])
const DEVICE_ERRORS = new Set(['NotFoundError', 'OverconstrainedError'])

/** A capture failure of the browser, as a `VoiceError`. */
export function mapMediaError(err: unknown): VoiceError {
  const name = err instanceof Error || (typeof err === 'object' && err !== null) ? (err as Error).name : undefined
  const message = name ? `${name}: ${(err as Error).message ?? ''}` : String(err)
  if (name && PERMISSION_ERRORS.has(name)) return new VoiceError('permission-denied', message)
  if (name && DEVICE_ERRORS.has(name)) return new VoiceError('no-microphone', message)
  return new VoiceError('record-failed', message)
}

/** Throws the first problem of a finished recording: nothing to read, too short, too small. */
export function validateRecording(recording: Pick<Recording, 'path' | 'blob' | 'duration' | 'size'>): void {
  if (!recording.path && !recording.blob) throw new VoiceError('unreadable', 'recording has neither a path nor a blob')
  if (recording.duration < VOICE_MIN_DURATION_MS)
    throw new VoiceError('too-short', `recording is ${recording.duration}ms`)
  if (recording.size < VOICE_MIN_BYTES) throw new VoiceError('empty', `recording is ${recording.size} bytes`)
}

/** Whole seconds as the service stores them: rounded, 1 to 300. */
export function voiceDurationSeconds(ms: number): number {
  const s = Math.round(ms / 1000)
  return Math.min(VOICE_MAX_DURATION_MS / 1000, Math.max(1, Number.isFinite(s) ? s : 1))
}

/**
 * Buckets level samples into at most `count` means, scaled so the loudest is 1.
 * Fewer samples than buckets give one value per sample; samples past
 * `count` x step are left out.
 */
export function buildWaveform(samples: readonly number[], count = WAVEFORM_BARS): number[] {
  if (samples.length === 0) return []
  const step = Math.max(1, Math.floor(samples.length / count))
  const buckets: number[] = []
  for (let i = 0; i < count; i++) {
    const start = i * step
    if (start >= samples.length) break
    const end = Math.min(start + step, samples.length)
    let sum = 0
    for (let j = start; j < end; j++) sum += samples[j]
    buckets.push(sum / (end - start))
  }
  const peak = Math.max(0.001, ...buckets)
  return buckets.map((v) => Math.min(1, v / peak))
}

/** An amplitude (0 to 1 of full scale) as a level: -50 dB and below is 0, 0 dB is 1. */
export function dbToLevel(amplitude: number): number {
  if (!(amplitude > 0)) return 0
  const level = (20 * Math.log10(amplitude) - LEVEL_FLOOR_DB) / -LEVEL_FLOOR_DB
  return Math.min(1, Math.max(0, level))
}

const VOICE_TYPES: Record<string, string> = {
  m4a: 'audio/mp4',
  mp4: 'audio/mp4',
  webm: 'audio/webm',
  ogg: 'audio/ogg',
  opus: 'audio/ogg',
  mp3: 'audio/mpeg',
  wav: 'audio/wav',
}

/** The name and type under which a voice note's file is cached and played. */
export function getVoiceFileInfo(url: string): { name: string; mimeType: string } {
  const path = url.split(/[?#]/, 1)[0]
  const dot = path.lastIndexOf('.')
  const ext = dot >= 0 ? path.slice(dot + 1).toLowerCase() : ''
  const mimeType = VOICE_TYPES[ext]
  if (mimeType) return { name: `voice.${ext}`, mimeType }
  return { name: `voice.${VOICE_PROFILE_NATIVE.extension}`, mimeType: VOICE_PROFILE_NATIVE.mimeType }
}

/** The highest rate a voice note's encoding can have: 320 kbit/s compressed, 48 kHz 16-bit stereo as WAV. */
const VOICE_MAX_BYTES_PER_SECOND: Record<string, number> = { 'audio/wav': 192_000 }
const VOICE_COMPRESSED_MAX_BYTES_PER_SECOND = 40_000

/**
 * The size a voice note can have at most. A message announces its note's
 * duration (at most the longest a note may be), not its size, so the download
 * is bounded by that duration, a second more, at the highest rate of its type.
 */
export function voiceNoteMaxBytes(url: string, durationSeconds: number | null | undefined): number {
  const longest = VOICE_MAX_DURATION_MS / 1000
  const d =
    typeof durationSeconds === 'number' && Number.isFinite(durationSeconds) && durationSeconds > 0
      ? Math.min(durationSeconds, longest)
      : longest
  const rate = VOICE_MAX_BYTES_PER_SECOND[getVoiceFileInfo(url).mimeType] ?? VOICE_COMPRESSED_MAX_BYTES_PER_SECOND
  return Math.ceil(d + 1) * rate
}

/** What the download cache is told of a voice note's file. */
export function voiceFileRequest(url: string, durationSeconds: number | null | undefined) {
  return { kind: 'voice' as const, ...getVoiceFileInfo(url), size: voiceNoteMaxBytes(url, durationSeconds) }
}
