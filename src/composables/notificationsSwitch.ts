// The account screen's notification switch: on when the system allows
// notifications and the user has not turned them off. A refused permission
// opens the "blocked" dialog; after the user went to the system settings, the
// next return to the app completes the re-enable by itself.
import { onBeforeUnmount, onMounted, ref } from 'vue'
import { loadNotificationsEnabled } from '@/services/displayPreferences'
import { onForeground } from '@/services/lifecycle'
import { getNotificationPermission, openNotificationSettings, setNotificationsEnabled } from '@/services/push'

export function useNotificationsSwitch() {
  const enabled = ref(false)
  const blockedOpen = ref(false)
  let reenablePending = false

  async function toggle(next: boolean): Promise<void> {
    enabled.value = next
    const result = await setNotificationsEnabled(next)
    enabled.value = result.enabled
    if (result.blocked) blockedOpen.value = true
  }

  async function read(): Promise<void> {
    const [permission, stored] = await Promise.all([getNotificationPermission(), loadNotificationsEnabled()])
    if (reenablePending && permission === 'granted') {
      reenablePending = false
      await toggle(true)
      return
    }
    enabled.value = permission === 'granted' && stored
  }

  async function openSettings(): Promise<void> {
    blockedOpen.value = false
    reenablePending = true
    await openNotificationSettings()
  }

  const readQuietly = () => void read().catch((e: unknown) => console.warn('[push] reading the switch failed', e))
  let stop: (() => void) | null = null
  onMounted(() => {
    readQuietly()
    stop = onForeground(readQuietly)
  })
  onBeforeUnmount(() => stop?.())

  return { enabled, blockedOpen, toggle, openSettings, read }
}
