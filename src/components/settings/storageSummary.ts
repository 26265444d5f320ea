// What the storage panel shows of the download cache: the limit's choices, how
// full it is, and the files grouped by kind. Pure, so it is tested without mounting.
import type { CachedFileInfo } from '@/data/downloads'

export const CACHE_CAP_CHOICES_MB = [250, 500, 1024] as const
export const STORAGE_REFRESH_DELAY_MS = 1000
const MIB = 1024 * 1024
/** The bar turns red above this share of the limit. */
export const STORAGE_WARN_PERCENT = 90

export type StorageGroupKind = 'photos' | 'videos' | 'voice' | 'documents'

export interface StorageGroup {
  kind: StorageGroupKind
  labelKey: string
  count: number
  bytes: number
}

const GROUPS: readonly { kind: StorageGroupKind; labelKey: string; prefix: string | null }[] = [
  { kind: 'photos', labelKey: 'files.photos', prefix: 'image/' },
  { kind: 'videos', labelKey: 'files.videos', prefix: 'video/' },
  { kind: 'voice', labelKey: 'files.voice', prefix: 'audio/' },
  { kind: 'documents', labelKey: 'files.documents', prefix: null },
]

/** 250 MB, 500 MB, 1 GB: a value of 1024 or more is shown in GB. */
export function cacheCapLabel(mb: number): string {
  return mb >= 1024 ? `${mb / 1024} GB` : `${mb} MB`
}

export function cacheCapBytesOf(mb: number): number {
  return mb * MIB
}

export function cacheCapMb(capBytes: number): number {
  return Math.round(capBytes / MIB)
}

export function storageFillPercent(used: number, cap: number): number {
  return cap > 0 ? Math.min(100, (used / cap) * 100) : 0
}

export function storageFreeBytes(used: number, cap: number): number {
  return Math.max(0, cap - used)
}

/** The non-empty groups by MIME type prefix, in their fixed order. */
export function groupCachedFiles(files: readonly Pick<CachedFileInfo, 'mimeType' | 'size'>[]): StorageGroup[] {
  const groups = GROUPS.map((g) => ({ kind: g.kind, labelKey: g.labelKey, count: 0, bytes: 0 }))
  for (const file of files) {
    const mime = (file.mimeType ?? '').toLowerCase()
    const index = GROUPS.findIndex((g) => g.prefix === null || mime.startsWith(g.prefix))
    groups[index].count += 1
    groups[index].bytes += file.size > 0 ? file.size : 0
  }
  return groups.filter((g) => g.count > 0)
}

/**
 * Gathers bursts of calls into one: the first call starts a timer, later calls
 * while it is pending change nothing, and `run` fires when it ends.
 */
export function createGatheredTrigger(run: () => void, delayMs: number) {
  let timer: ReturnType<typeof setTimeout> | null = null
  return {
    trigger(): void {
      if (timer !== null) return
      timer = setTimeout(() => {
        timer = null
        run()
      }, delayMs)
    },
    cancel(): void {
      if (timer !== null) clearTimeout(timer)
      timer = null
    },
  }
}
