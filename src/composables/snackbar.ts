// The snackbar service for screens: `notify` shows a message in the one
// snackbar the root component renders.
import { storeToRefs } from 'pinia'
import { useSnackbarStore } from '@/stores/snackbar'


export function useSnackbar() {
  const store = useSnackbarStore()
  const { visible, message, kind, duration } = storeToRefs(store)
  return { visible, message, kind, duration, notify: store.notify, dismiss: store.dismiss }
}
