// Voice capture on the mobile runtime: its audio recorder plugin writes an m4a file,
// its file-system plugin tells the size and deletes the file afterwards.
import {
  dbToLevel,
  VOICE_NATIVE_SAMPLE_RATE_IOS,
  VOICE_PROFILE_NATIVE,
  VoiceError,
  type RecordingProfile,
} from '@/utils/voice'
import type { BackendRecording, RecorderBackend } from '@/services/voiceBackend'
import type { AudioSessionMode } from '@capgo/capacitor-audio-recorder'

/** What the back-end needs of the mobile runtime; tests hand in a fake. */
export interface NativeRecorderAccess {
  platform: string
  checkPermissions(): Promise<{ recordAudio: string }>
  requestPermissions(): Promise<{ recordAudio: string }>
  startRecording(options: { bitRate: number; sampleRate: number; audioSessionMode: string }): Promise<void>
  stopRecording(): Promise<{ uri?: string; duration?: number }>
  cancelRecording(): Promise<void>
  getCurrentAmplitude(): Promise<{ value: number }>
  statFile(path: string): Promise<{ size: number }>
  deleteFile(path: string): Promise<void>
}

async function loadNativeAccess(): Promise<NativeRecorderAccess> {
  const [{ Capacitor }, { CapacitorAudioRecorder }, { Filesystem }] = await Promise.all([
    import('@capacitor/core'),
    import('@capgo/capacitor-audio-recorder'),
    import('@capacitor/filesystem'),
  ])
  return {
    platform: Capacitor.getPlatform(),
    checkPermissions: () => CapacitorAudioRecorder.checkPermissions(),
    requestPermissions: () => CapacitorAudioRecorder.requestPermissions(),
    startRecording: (options) =>
      CapacitorAudioRecorder.startRecording({
        bitRate: options.bitRate,
        sampleRate: options.sampleRate,
        audioSessionMode: options.audioSessionMode as AudioSessionMode,
      }),
    stopRecording: () => CapacitorAudioRecorder.stopRecording(),
    cancelRecording: () => CapacitorAudioRecorder.cancelRecording(),
    getCurrentAmplitude: () => CapacitorAudioRecorder.getCurrentAmplitude(),
    statFile: (path) => Filesystem.stat({ path }),
    deleteFile: (path) => Filesystem.deleteFile({ path }),
  }
}

export class NativeRecorderBackend implements RecorderBackend {
  readonly profile: RecordingProfile = VOICE_PROFILE_NATIVE
  private access: Promise<NativeRecorderAccess> | null

  constructor(access?: NativeRecorderAccess) {
    this.access = access ? Promise.resolve(access) : null
  }

  private runtime(): Promise<NativeRecorderAccess> {
    return (this.access ??= loadNativeAccess())
  }

  async ensurePermission(): Promise<void> {
    const rt = await this.runtime()
    if ((await rt.checkPermissions()).recordAudio === 'granted') return
    if ((await rt.requestPermissions()).recordAudio !== 'granted')
      throw new VoiceError('permission-denied', 'microphone permission denied')
  }

  async start(): Promise<void> {
    const rt = await this.runtime()
    await rt.startRecording({
      bitRate: this.profile.bitRate,
      sampleRate: rt.platform === 'ios' ? VOICE_NATIVE_SAMPLE_RATE_IOS : this.profile.sampleRate,
      audioSessionMode: 'VOICE_CHAT',
    })
  }

  async stop(): Promise<BackendRecording> {
    const rt = await this.runtime()
    const result = await rt.stopRecording()
    if (!result.uri) throw new VoiceError('unreadable', 'recorder returned no file uri')
    const size = await rt.statFile(result.uri).then(
      (stat) => stat.size,
      () => 0,
    )
    return { path: result.uri, duration: result.duration ?? 0, mimeType: this.profile.mimeType, size }
  }

  async cancel(): Promise<void> {
    await (await this.runtime()).cancelRecording()
  }

  async amplitude(): Promise<number> {
    try {
      const rt = await this.runtime()
      const { value } = await rt.getCurrentAmplitude()
      return rt.platform === 'ios' ? dbToLevel(value) : value
    } catch {
      return 0
    }
  }

  async deleteFile(path: string): Promise<void> {
    try {
      await (await this.runtime()).deleteFile(path)
    } catch {
      // the file may be gone already
    }
  }
}
