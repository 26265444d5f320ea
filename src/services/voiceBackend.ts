// What the voice recorder needs of a capture back-end.
import type { Recording, RecordingProfile } from '@/utils/voice'

/** A finished capture before the controller adds its waveform. */
export type BackendRecording = Omit<Recording, 'waveform'>

export interface RecorderBackend {
  readonly profile: RecordingProfile
  ensurePermission(): Promise<void>
  start(): Promise<void>
  stop(): Promise<BackendRecording>
  cancel(): Promise<void>
  /** The current input level, 0 to 1. */
  amplitude(): Promise<number> | number
  deleteFile(path: string): Promise<void>
}
