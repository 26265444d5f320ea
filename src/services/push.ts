// The notification switch of the account screen, routed to the mode: the
// desktop shell asks for the desktop permission, the plain web page has
// nothing to ask. The mobile push registration is not part of this program yet:
// there the switch only stores the preference.
import {
  getDesktopNotificationPermission,
  openDesktopNotificationSettings,
  requestDesktopNotificationPermission,
} from '@/services/desktopNotifications'
import { saveNotificationsEnabled } from '@/services/displayPreferences'
import { useMessageAlert } from '@/services/messageAlert'
import { isDesktopShell } from '@/services/platform'

export type NotificationPermission = 'granted' | 'prompt' | 'denied'

export interface NotificationsSwitchResult {
  enabled: boolean
  blocked: boolean
}

export async function getNotificationPermission(): Promise<NotificationPermission> {
  if (isDesktopShell()) return getDesktopNotificationPermission()
  return 'granted'
}

export async function openNotificationSettings(): Promise<void> {
  if (isDesktopShell()) await openDesktopNotificationSettings()
}

export async function setNotificationsEnabled(enabled: boolean): Promise<NotificationsSwitchResult> {
  await saveNotificationsEnabled(enabled)
  if (!enabled) {
    useMessageAlert().dismissMessageAlert()
    return { enabled: false, blocked: false }
  }
  if (isDesktopShell()) {
    const granted = await requestDesktopNotificationPermission()
    if (!granted) await saveNotificationsEnabled(false)
    return { enabled: granted, blocked: false }
  }
  return { enabled: true, blocked: false }
}
