// The recorder's errors as a snackbar, for the screens that record. Several
// screens may watch at once (a conversation and its thread); each error is
// shown once.
import { onBeforeUnmount, onDeactivated, watch } from 'vue'
import { useI18n } from 'vue-i18n'
import { useSnackbar } from '@/composables/snackbar'
import { useChatVoiceStore, type VoiceErrorReport } from '@/stores/chatVoice'

export const VOICE_ERROR_KEYS: Readonly<Record<string, string>> = {
  'permission-denied': 'chat.micRequired',
  'insecure-context': 'chat.voiceInsecureContext',
  'no-microphone': 'chat.micNotFound',
  'record-failed': 'chat.recordingFailed',
  'too-short': 'chat.voiceTooShort',
  empty: 'chat.recordingFailed',
  unreadable: 'chat.recordingFailed',
  'upload-failed': 'chat.voiceUploadFailed',
  offline: 'chat.offlineVoice',
  busy: 'chat.recordingFailed',
}

export function voiceErrorKey(code: string): string {
  return VOICE_ERROR_KEYS[code] ?? 'chat.recordingFailed'
}

const shown = new WeakSet<VoiceErrorReport>()

export function useVoiceErrorNotices(): void {
  const voice = useChatVoiceStore()
  const snackbar = useSnackbar()
  const { t } = useI18n()
  watch(
    () => voice.lastError,
    (error) => {
      if (!error || shown.has(error)) return
      shown.add(error)
      snackbar.notify(t(voiceErrorKey(error.code)), 'error')
    },
  )
}

/**
 * A recording does not outlive the screen it was started on. A screen kept
 * mounted while it is off screen (the phone layout's conversation under its
 * thread) calls the returned cancel when it leaves.
 */
export function useCancelRecordingWithScreen(): () => void {
  const voice = useChatVoiceStore()
  const cancel = () => void voice.cancel()
  onDeactivated(cancel)
  onBeforeUnmount(cancel)
  return cancel
}
