// The platform's file store, chosen once: the mobile store in the mobile runtime,
// the desktop store in the shell, none on a plain web page. Each store lives in
// its own module, loaded only where it is used.
import { isDesktopShell, isNativePlatform } from '@/services/platform'
import type { FileStore } from '@/data/files/types'

export type * from '@/data/files/types'

let memo: Promise<FileStore | null> | null = null

export function importFileStore(): Promise<FileStore | null> {
  if (!memo) memo = chooseFileStore()
  return memo
}

async function chooseFileStore(): Promise<FileStore | null> {
  if (isNativePlatform()) {
    const { createCapacitorFileStore, loadCapacitorFileDeps } = await import('@/data/files/capacitor')
    return createCapacitorFileStore(loadCapacitorFileDeps())
  }
  if (isDesktopShell()) {
    const { createDesktopFileStore } = await import('@/data/files/desktop')
    return createDesktopFileStore()
  }
  return null
}

/** Test hook: choose the store again on the next call. @internal */
export function resetFileStore(): void {
  memo = null
}
