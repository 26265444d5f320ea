// The update checks the screens start: the periodic one of the root component and
// the manual one of the settings screen, which reports what it found.
import { onMounted, onUnmounted, readonly, ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { useSnackbar } from '@/composables/snackbar'
import { updatesSupported } from '@/services/updater'
import { useUpdaterStore } from '@/stores/updater'

/** Checks at start-up and every six hours while the calling component is mounted. */
export function useUpdateChecks(): void {
  const updater = useUpdaterStore()
  let stop: (() => void) | null = null
  onMounted(() => {
    if (updatesSupported()) stop = updater.startUpdateChecks()
  })
  onUnmounted(() => stop?.())
}

/** "Check for updates": a found update opens the prompt; otherwise a snackbar says why not. */
export function useManualUpdateCheck() {
  const updater = useUpdaterStore()
  const { t } = useI18n()
  const { notify } = useSnackbar()
  const checking = ref(false)

  async function check(): Promise<void> {
    if (checking.value) return
    checking.value = true
    try {
      if (!(await updater.checkForUpdate())) notify(t('updater.upToDate'))
    } catch {
      notify(t('updater.checkFailed'), 'error')
    } finally {
      checking.value = false
    }
  }

  return { supported: updatesSupported(), checking: readonly(checking), check }
}
