// Opens links from messages outside the app: the in-app browser of the mobile
// runtime, the system browser through the desktop shell, or a new window. Only
// http and https ever leave; anything else is refused before it reaches a browser.
import { Browser } from '@capacitor/browser'
import { normalizeExternalUrl } from '@/utils/text/urls'
import { isDesktopShell, isNativePlatform } from './platform'
import { invoke } from './shell'
import { readThemeColor } from './theme'

const TAG = '[in-app-browser]'

/** Resolves true once a browser took the link, false when it was refused or nothing could open it. */
export async function openExternalUrl(text: string | null | undefined): Promise<boolean> {
  const url = normalizeExternalUrl(text)
  if (!url) {
    console.warn(TAG, 'refusing to open')
    return false
  }
  if (isNativePlatform()) {
    try {
      await Browser.open({ url, presentationStyle: 'fullscreen', toolbarColor: readThemeColor('surface') ?? undefined })
      return true
    } catch (e) {
      console.warn(TAG, 'native open failed', e)
    }
  }
  if (isDesktopShell()) {
    try {
      await invoke('plugin:opener|open_url', { url })
      return true
    } catch (e) {
      console.warn(TAG, 'desktop open failed', e)
    }
  }
  try {
    // With noopener the browser hands back no window, so a blocked pop-up looks
    // the same as an opened one; only a refusal that throws can be seen here.
    window.open(url, '_blank', 'noopener,noreferrer')
    return true
  } catch (e) {
    console.warn(TAG, 'window.open was blocked', e)
    return false
  }
}
