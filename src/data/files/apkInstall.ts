// Installing a downloaded Android package (mobile shell only): the file goes
// through the downloads cache and on to the system installer.
import { registerPlugin } from '@capacitor/core'
import { ensureCachedFile } from '@/data/downloads'
import { APK_MIME_TYPE } from '@/utils/timeline/files'

interface ApkInstallerPlugin {
  install(options: { uri: string }): Promise<void>
}
let apkInstaller: ApkInstallerPlugin | null = null

/** Fetches the package into the downloads cache and hands it to the system installer. */
export async function installApkFromUrl(
  url: string,
  name: string,
  mimeType = APK_MIME_TYPE,
  size?: number | null,
): Promise<void> {
  const cached = await ensureCachedFile(url, { name, mimeType, kind: 'file', size: size ?? undefined })
  if (!cached) throw new Error('the APK could not be cached')
  apkInstaller ??= registerPlugin<ApkInstallerPlugin>('ApkInstaller')
  await apkInstaller.install({ uri: cached.uri })
}
