// The application's one snackbar: a short message at the bottom of the screen.
import { defineStore } from 'pinia'
import { nextTick, ref } from 'vue'

export type SnackbarKind = 'default' | 'success' | 'error'

export const SNACKBAR_DEFAULT_MS = 2000

export const useSnackbarStore = defineStore('snackbar', () => {
  const visible = ref(false)
  const message = ref('')
  const kind = ref<SnackbarKind>('default')
  const duration = ref(SNACKBAR_DEFAULT_MS)

  function notify(text: string, nextKind: SnackbarKind = 'default', durationMs = SNACKBAR_DEFAULT_MS): void {
    duration.value = durationMs
    kind.value = nextKind
    if (visible.value && message.value === text) {
      // The same message again: hide and show on the next tick, so the timer
      // restarts and the user sees that it happened again.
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

  return { visible, message, kind, duration, notify, dismiss }
})
