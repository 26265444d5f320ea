// Voice notes from the composer's hold-to-record gesture to a sent message: the
// recording state the composer shows, the checks of a finished recording, the
// pending message in the chat store, the upload, and the `send_message` frame that
// carries the uploaded audio. A failed upload keeps its recording for a retry.
import { Haptics, ImpactStyle, NotificationType } from '@capacitor/haptics'
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { uploadVoiceFile } from '@/data/uploads/endpoints'
import { adoptLocalFile } from '@/data/downloads'
import { readNativeFile } from '@/utils/binary'
import {
  beginSendingIndicator,
  endSendingIndicator,
  startVoicingIndicator,
  stopVoicingIndicator,
} from '@/services/activity'
import { getPreferredLanguage } from '@/services/displayPreferences'
import { isNativePlatform } from '@/services/platform'
import { isSocketOpen } from '@/services/socket'
import { VoiceRecorder } from '@/services/voiceRecorder'
import {
  getVoiceFileInfo,
  isVoiceError,
  validateRecording,
  VOICE_MAX_DURATION_MS,
  voiceDurationSeconds,
  VoiceError,
  type Recording,
  type VoiceErrorCode,
} from '@/utils/voice'
import { useChannelsStore } from './channels'
import { useChatStore } from './chat'
import { newLocalMessageId } from './chat/localId'

export type VoiceRecordingState = 'idle' | 'recording' | 'locked'

export interface VoiceErrorReport {
  code: VoiceErrorCode
  nonce: number
}

export const LIVE_WAVEFORM_MAX = 40
export const VOICE_DURATION_TICK_MS = 200
/** How long the finished upload's 100 % stays before its entry goes. */
export const VOICE_PROGRESS_LINGER_MS = 600

/** The temporary id of a pending voice message (the chat store's rule for local ids). */
export const newVoiceTempId = newLocalMessageId

/** The upload's file name by the recording's type. */
export function recordingUploadName(mimeType: string): string {
  if (mimeType.includes('mp4') || mimeType.includes('m4a')) return 'recording.m4a'
  if (mimeType.includes('ogg')) return 'recording.ogg'
  if (mimeType.includes('webm')) return 'recording.webm'
  return 'recording.opus'
}

/** The audio of a recording as a blob: in memory (web) or read from its file (mobile). */
export async function readRecordingBlob(recording: Pick<Recording, 'blob' | 'path' | 'mimeType'>): Promise<Blob> {
  if (recording.blob) {
    const { blob } = recording
    return recording.mimeType && blob.type !== recording.mimeType
      ? new Blob([blob], { type: recording.mimeType })
      : blob
  }
  if (!recording.path) throw new VoiceError('unreadable', 'recording has no path or blob')
  try {
    return await readNativeFile(recording.path, recording.mimeType)
  } catch (e) {
    if (e instanceof Error && e.message === 'unexpected file data type')
      throw new VoiceError('unreadable', 'unexpected file data type')
    throw e
  }
}

type HapticKind = 'start' | 'stop' | 'lock' | 'cancel'

/** A felt answer to the gesture on the phone; nothing elsewhere, errors ignored. */
function voiceHaptic(kind: HapticKind): void {
  if (!isNativePlatform()) return
  const felt =
    kind === 'cancel'
      ? Haptics.notification({ type: NotificationType.Warning })
      : Haptics.impact({ style: kind === 'lock' ? ImpactStyle.Medium : ImpactStyle.Light })
  felt.catch(() => undefined)
}

function codeOf(e: unknown, fallback: VoiceErrorCode): VoiceErrorCode {
  return isVoiceError(e) ? e.code : fallback
}

export const useChatVoiceStore = defineStore('chatVoice', () => {
  const chat = useChatStore()
  const channels = useChannelsStore()

  const state = ref<VoiceRecordingState>('idle')
  /** The recorder has reported that it runs (the microphone may take a while to open). */
  const capturing = ref(false)
  const durationMs = ref(0)
  const liveWaveform = ref<number[]>([])
  const cancelIntent = ref(false)
  const cancelProgress = ref(0)
  const lastError = ref<VoiceErrorReport | null>(null)
  const failedRecordings = ref(new Map<string, Recording>())

  const isRecording = computed(() => state.value !== 'idle')
  const locked = computed(() => state.value === 'locked')
  const durationSeconds = computed(() => Math.floor(durationMs.value / 1000))
  const remainingMs = computed(() => Math.max(0, VOICE_MAX_DURATION_MS - durationMs.value))

  let recorder: VoiceRecorder | null = null
  let timer: ReturnType<typeof setInterval> | null = null
  let capturedChannel = ''
  let capturedThread = ''
  let nonce = 0
  const failedChannels = new Map<string, string>()

  function report(code: VoiceErrorCode): void {
    lastError.value = { code, nonce: ++nonce }
  }

  function stopTimer(): void {
    if (timer !== null) clearInterval(timer)
    timer = null
  }

  function clearCancel(): void {
    cancelIntent.value = false
    cancelProgress.value = 0
  }

  function ensureRecorder(): VoiceRecorder {
    recorder ??= new VoiceRecorder({
      onAmplitude: (level) => {
        const next = [...liveWaveform.value, level]
        liveWaveform.value = next.length > LIVE_WAVEFORM_MAX ? next.slice(-LIVE_WAVEFORM_MAX) : next
      },
      onAutoStop: (recording) => {
        endRecordingState()
        voiceHaptic('stop')
        void finish(recording)
      },
      onAutoStopError: () => {
        endRecordingState()
        report('record-failed')
      },
    })
    return recorder
  }

  /** Back to "idle" at the end of a recording: no timer, no cancel slide, no "voicing". */
  function endRecordingState(): void {
    stopTimer()
    state.value = 'idle'
    capturing.value = false
    clearCancel()
    stopVoicingIndicator(capturedChannel)
  }

  function deleteRecordingFile(recording: Pick<Recording, 'path'>): Promise<void> {
    if (!recording.path || !recorder) return Promise.resolve()
    return recorder.discard(recording).catch(() => {})
  }

  // --- recording ---------------------------------------------------------------------

  async function start(): Promise<void> {
    if (state.value !== 'idle') return
    durationMs.value = 0
    liveWaveform.value = []
    clearCancel()
    capturedChannel = channels.activeChannelId
    capturedThread = chat.viewingThreadId
    state.value = 'recording'
    const rec = ensureRecorder()
    try {
      await rec.start()
    } catch (e) {
      state.value = 'idle'
      stopTimer()
      report(codeOf(e, 'record-failed'))
      return
    }
    // Cancelled or reset while the microphone was opening.
    if ((state.value as VoiceRecordingState) === 'idle') return
    capturing.value = true
    voiceHaptic('start')
    timer = setInterval(() => {
      durationMs.value = rec.getDuration()
    }, VOICE_DURATION_TICK_MS)
    startVoicingIndicator(capturedChannel)
  }

  function lock(): void {
    if (state.value !== 'recording') return
    state.value = 'locked'
    clearCancel()
    voiceHaptic('lock')
  }

  function setCancelIntent(on: boolean): void {
    if (state.value === 'recording') cancelIntent.value = on
  }

  function setCancelProgress(value: number): void {
    if (state.value === 'recording') cancelProgress.value = Math.min(1, Math.max(0, value))
  }

  async function stop(): Promise<void> {
    if (state.value === 'idle' || !recorder) return
    endRecordingState()
    let recording: Recording
    try {
      recording = await recorder.stop()
    } catch (e) {
      report(codeOf(e, 'record-failed'))
      return
    }
    voiceHaptic('stop')
    await finish(recording)
  }

  async function cancel(): Promise<void> {
    if (state.value === 'idle') return
    endRecordingState()
    liveWaveform.value = []
    durationMs.value = 0
    voiceHaptic('cancel')
    await recorder?.cancel().catch(() => {})
  }

  // --- finishing and sending ------------------------------------------------------

  async function finish(recording: Recording): Promise<void> {
    try {
      validateRecording(recording)
    } catch (e) {
      await deleteRecordingFile(recording)
      report(codeOf(e, 'record-failed'))
      return
    }
    // Voice notes never wait in the offline queue: the upload needs the service now.
    if (!isSocketOpen()) {
      await deleteRecordingFile(recording)
      report('offline')
      return
    }
    const rootId = capturedThread
    let channelId = capturedChannel
    try {
      const active = await channels.ensureActiveChannel()
      channelId ||= active
    } catch {
      // the captured channel, if any, still holds
    }
    channelId ||= channels.activeChannelId
    if (!channelId) {
      await deleteRecordingFile(recording)
      report('record-failed')
      return
    }
    const id = newVoiceTempId()
    chat.addPendingVoice(
      id,
      voiceDurationSeconds(recording.duration),
      recording.waveform,
      channelId,
      rootId || undefined,
    )
    await send(id, recording, channelId)
  }

  async function send(id: string, recording: Recording, channelId: string): Promise<void> {
    chat.uploadProgress[id] = 0
    beginSendingIndicator(channelId, id)
    try {
      const blob = await readRecordingBlob(recording)
      if (blob.size === 0) throw new VoiceError('empty', 'recording is 0 bytes')
      const answer = await uploadVoiceFile(
        chat.teamId,
        blob,
        voiceDurationSeconds(recording.duration),
        (percent) => {
          chat.uploadProgress[id] = percent
        },
        undefined,
        { fileName: recordingUploadName(recording.mimeType) },
      )
      if (!answer?.url) throw new VoiceError('upload-failed', 'server returned no url')
      const info = getVoiceFileInfo(answer.url)
      void adoptLocalFile(answer.url, blob, { name: info.name, mimeType: info.mimeType, kind: 'voice', messageId: id })

      const pending = chat.findMessage(id)
      const replyTo = pending?.reply_to_id ?? null
      const payload: Record<string, unknown> = {
        channel_id: channelId,
        content: '',
        voice_url: answer.url,
        voice_duration: answer.duration,
        voice_waveform: recording.waveform,
        sender_lang: getPreferredLanguage(),
        temp_id: id,
      }
      if (replyTo) payload.reply_to_id = replyTo
      payload.quote = !!replyTo && !pending?.thread_root_id
      chat.sendAwaitingEcho(id, { type: 'send_message', payload })
      forget(id)
      await deleteRecordingFile(recording)
    } catch (e) {
      const pending = chat.findMessage(id)
      if (pending) pending.status = 'failed'
      const kept = new Map(failedRecordings.value)
      kept.set(id, recording)
      failedRecordings.value = kept
      failedChannels.set(id, channelId)
      report(codeOf(e, 'upload-failed'))
    } finally {
      endSendingIndicator(channelId, id)
      chat.uploadProgress[id] = 100
      setTimeout(() => {
        delete chat.uploadProgress[id]
      }, VOICE_PROGRESS_LINGER_MS)
    }
  }

  function forget(id: string): Recording | undefined {
    const recording = failedRecordings.value.get(id)
    if (recording) {
      const kept = new Map(failedRecordings.value)
      kept.delete(id)
      failedRecordings.value = kept
    }
    failedChannels.delete(id)
    return recording
  }

  function hasFailedRecording(id: string): boolean {
    return failedRecordings.value.has(id)
  }

  async function retryUpload(id: string): Promise<void> {
    const recording = failedRecordings.value.get(id)
    if (!recording) return
    const pending = chat.findMessage(id)
    if (pending) pending.status = 'pending'
    const channelId = failedChannels.get(id) || chat.channelIdFor(id)
    await send(id, recording, channelId)
  }

  function discardFailed(id: string): void {
    const recording = forget(id)
    if (recording) void deleteRecordingFile(recording)
  }

  /**
   * Sign-out and team switch. A recording still running is cancelled too, so the
   * microphone is released: nothing of the old session may keep it open.
   */
  function reset(): void {
    const wasRecording = state.value !== 'idle'
    stopTimer()
    if (wasRecording) stopVoicingIndicator(capturedChannel)
    state.value = 'idle'
    capturing.value = false
    durationMs.value = 0
    liveWaveform.value = []
    clearCancel()
    lastError.value = null
    capturedChannel = ''
    capturedThread = ''
    for (const id of [...failedRecordings.value.keys()]) discardFailed(id)
    if (recorder && recorder.getState() !== 'idle') void recorder.cancel().catch(() => {})
  }

  return {
    state,
    capturing,
    durationMs,
    liveWaveform,
    cancelIntent,
    cancelProgress,
    lastError,
    failedRecordings,
    isRecording,
    locked,
    durationSeconds,
    remainingMs,
    start,
    stop,
    cancel,
    lock,
    setCancelIntent,
    setCancelProgress,
    hasFailedRecording,
    retryUpload,
    discardFailed,
    reset,
  }
})
