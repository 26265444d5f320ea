// The one snackbar of the application: any screen notifies, the root component
// shows it. Notifying the message already shown hides it and shows it again on
// the next tick, so the timer restarts and the repeat is visible.
import { nextTick, readonly, ref } from 'vue'

export type SnackbarKind = 'default' | 'error'

const visible = ref(false)
const message = ref('')
const kind = ref<SnackbarKind>('default')
const duration = ref(2000)

function notify(text: string, snackKind: SnackbarKind = 'default', durationMs = 2000): void {
  duration.value = durationMs
  kind.value = snackKind
  if (visible.value && message.value === text) {
    visible.value = false
    void nextTick(() => {
      visible.value = true
    })
    return
  }
  message.value = text
  visible.value = true
}

function dismiss(): void {
  visible.value = false
}

export function useSnackbar() {
  return {
    visible: readonly(visible),
    message: readonly(message),
    kind: readonly(kind),
    duration: readonly(duration),
    notify,
    dismiss,
  }
}
