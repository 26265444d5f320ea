// The in-app alert of a new message: one page-wide state that the chat store
// fills and the root component shows, times and dismisses.
import { readonly, ref, shallowRef } from 'vue'
import type { MessageNotice } from './desktopNotifications'

export const MESSAGE_ALERT_DURATION_MS = 4000

const visible = ref(false)
const payload = shallowRef<MessageNotice | null>(null)
const duration = ref(MESSAGE_ALERT_DURATION_MS)

function showMessageAlert(notice: MessageNotice, durationMs: number = MESSAGE_ALERT_DURATION_MS): void {
  duration.value = durationMs
  // A copy: the chat store goes on changing its own notice objects.
  payload.value = { ...notice }
  visible.value = true
}

function dismissMessageAlert(): void {
  visible.value = false
}

export function useMessageAlert() {
  return {
    visible: readonly(visible),
    payload: readonly(payload),
    duration: readonly(duration),
    showMessageAlert,
    dismissMessageAlert,
  }
}
