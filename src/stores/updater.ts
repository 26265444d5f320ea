// The one slot for a found update: the root component shows the update prompt while
// it is filled. Checks run at start-up, every six hours and on demand.
import { defineStore } from 'pinia'
import { shallowRef } from 'vue'
import {
  UPDATE_CHECK_INTERVAL_MS,
  checkAndroidUpdate,
  checkDesktopUpdate,
  type AvailableUpdate,
} from '@/services/updater'
import { isDesktopShell } from '@/services/platform'

async function installApk(url: string, name: string): Promise<void> {
  const { installApkFromUrl } = await import('@/data/files/apkInstall')
  await installApkFromUrl(url, name)
}

export const useUpdaterStore = defineStore('updater', () => {
  const availableUpdate = shallowRef<AvailableUpdate | null>(null)

  /** Looks for a newer version; a found one also fills the slot. Errors propagate. */
  async function checkForUpdate(): Promise<AvailableUpdate | null> {
    const found = isDesktopShell() ? await checkDesktopUpdate() : await checkAndroidUpdate(installApk)
    if (found) availableUpdate.value = found
    return found
  }

  /** Checks now and every six hours, ignoring failures; answers the function that stops it. */
  function startUpdateChecks(): () => void {
    const quietly = () => void checkForUpdate().catch(() => undefined)
    quietly()
    const timer = setInterval(quietly, UPDATE_CHECK_INTERVAL_MS)
    return () => clearInterval(timer)
  }

  function dismiss(): void {
    availableUpdate.value = null
  }

  return { availableUpdate, checkForUpdate, startUpdateChecks, dismiss }
})
