// Whether and how this client updates itself: the desktop shell through its updater
// and process plugins, the Android store build through a small manifest on the update
// host and the system's package installer. Other platforms never check.
import { App } from '@capacitor/app'
import { Capacitor } from '@capacitor/core'
import { UPDATE_HOST } from '@/services/config'
import { isDesktopShell, isNativePlatform } from '@/services/platform'

export const UPDATE_CHECK_INTERVAL_MS = 6 * 60 * 60000
export const STORE_BUILD_APP_ID = 'com.orvendal.app'

/** A newer version that can be installed. */
export interface AvailableUpdate {
  /** The label shown to people. */
  version: string
  install: () => Promise<void>
}

/** /android/latest.json on the update host. */
export interface AndroidUpdateManifest {
  version: string
  build: number
  url: string
}

/** Hands a package at `url` to the system installer under the file name `name`. */
export type ApkInstall = (url: string, name: string) => Promise<void>

function isAndroid(): boolean {
  try {
    return isNativePlatform() && Capacitor.getPlatform() === 'android'
  } catch {
    return false
  }
}

export function updatesSupported(): boolean {
  return isDesktopShell() || isAndroid()
}

export async function checkDesktopUpdate(): Promise<AvailableUpdate | null> {
  const updater = await import('@/services/shellUpdater')
  const found = await updater.check()
  if (!found) return null
  return {
    version: found.version,
    install: async () => {
      await updater.downloadAndInstall(found.rid)
      const process = await import('@/services/shellProcess')
      await process.relaunch()
    },
  }
}

export async function checkAndroidUpdate(installApk: ApkInstall): Promise<AvailableUpdate | null> {
  const info = await App.getInfo()
  if (info.id !== STORE_BUILD_APP_ID) return null
  const res = await fetch(`${UPDATE_HOST}/android/latest.json`, { cache: 'no-store' })
  if (!res.ok) throw new Error(`update manifest answered ${res.status}`)
  const manifest = (await res.json()) as AndroidUpdateManifest
  if (manifest.build <= Number(info.build)) return null
  return {
    version: manifest.version === info.version ? `${manifest.version} (${manifest.build})` : manifest.version,
    install: () => installApk(manifest.url, `Orvendal-${manifest.build}.apk`),
  }
}
