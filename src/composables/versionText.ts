// The version line of the account screen: the desktop shell and the web page
// show this build's version; the mobile app shows its installed version and
// build, or nothing when the runtime cannot say.
import { App } from '@capacitor/app'
import { APP_VERSION } from '@/services/config'
import { isDesktopShell, isNativePlatform } from '@/services/platform'
import type { Translate } from '@/utils/text/translate'

export async function readVersionText(t: Translate): Promise<string> {
  if (isDesktopShell()) return t('account.desktopVersion', { version: APP_VERSION })
  if (!isNativePlatform()) return t('account.version', { version: APP_VERSION })
  try {
    const info = await App.getInfo()
    return t('account.version', { version: `${info.version} (${info.build})` })
  } catch {
    return ''
  }
}
