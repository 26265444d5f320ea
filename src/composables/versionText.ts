// The version line of the account screen: the desktop shell and the web page
// show this build's version; the mobile app shows its installed version and
// build, or nothing when the runtime cannot say. The version is read once; the
// line is worded in the language shown now, so a language switch rewords it.
import { App } from '@capacitor/app'
import { computed, shallowRef, type ComputedRef } from 'vue'
import { APP_VERSION } from '@/services/config'
import { isDesktopShell, isNativePlatform } from '@/services/platform'
import type { Translate } from '@/utils/text/translate'

interface VersionLine {
  key: string
  version: string
}

async function readVersionLine(): Promise<VersionLine | null> {
  if (isDesktopShell()) return { key: 'account.desktopVersion', version: APP_VERSION }
  if (!isNativePlatform()) return { key: 'account.version', version: APP_VERSION }
  try {
    const info = await App.getInfo()
    return { key: 'account.version', version: `${info.version} (${info.build})` }
  } catch {
    return null
  }
}

/** The version line, "" until the version is known or when it cannot be. */
export function useVersionText(t: Translate): ComputedRef<string> {
  const line = shallowRef<VersionLine | null>(null)
  void readVersionLine().then((read) => (line.value = read))
  return computed(() => (line.value ? t(line.value.key, { version: line.value.version }) : ''))
}
