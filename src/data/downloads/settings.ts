// The download cache's constants and its two settings (the size cap and
// downloading on mobile data), read anew at each use so changes apply at once.
import { STORAGE_KEYS, getStoredValue, setStoredValue } from '@/services/storage'

const MIB = 1024 * 1024

/** Folder of cached files, relative to the file store's root. */
export const DOWNLOADS_DIR = 'orvendal/downloads'
export const DOWNLOAD_MEMORY_ENTRIES = 400
export const ACCESS_FLUSH_DELAY_MS = 5000
/** Keys per IN list of one index statement. */
export const SQL_IN_LIST_MAX = 400
export const LEGACY_INDEX_BATCH_ROWS = 200

export const MAX_CONCURRENT_DOWNLOADS = 3
export const MAX_DOWNLOAD_ATTEMPTS = 3
export const DOWNLOAD_RETRY_BASE_MS = 300
/** Larger in-memory files are not adopted. */
export const MAX_ADOPT_BYTES = 64 * MIB
export const AUTO_DOWNLOAD_IMAGE_MAX_BYTES = 5 * MIB
export const AUTO_DOWNLOAD_VIDEO_MAX_BYTES = 50 * MIB
/** What a download may have beyond its announced size before it is stopped. */
export const DOWNLOAD_SIZE_ALLOWANCE_BYTES = 64 * 1024
/** The most a read of a file without an announced size takes, as the shell's own download ceiling. */
export const DOWNLOAD_CEILING_BYTES = 256 * MIB

export const DEFAULT_CACHE_CAP_BYTES = 500 * MIB
/** A trim stops at 80 % of the cap. */
export const CACHE_TRIM_TARGET_RATIO = 0.8
/** Files used this recently are never trimmed. */
export const RECENT_ACCESS_GRACE_MS = 60000
/** Files not used for longer expire. */
export const DOWNLOAD_TTL_MS = 30 * 24 * 3600 * 1000
/** Least gap between two maintenance runs. */
export const CACHE_SWEEP_INTERVAL_MS = 1800000
/** First run after the index first becomes available. */
export const FIRST_SWEEP_DELAY_MS = 5000
/** Reuse of the last folder measurement. */
export const DISK_USAGE_CACHE_MS = 30000

export interface DownloadSettings {
  imageLimitBytes: number
  videoLimitBytes: number
  cacheCapBytes: number
  autoDownloadOnMobileData: boolean
  ttlMs: number
  maxConcurrent: number
  maxAttempts: number
}

/** The stored cap when it is a number above 0, else 500 MiB. */
export async function getCacheCapBytes(): Promise<number> {
  const text = await getStoredValue(STORAGE_KEYS.cacheCapBytes).catch(() => null)
  const n = text === null || text.trim() === '' ? NaN : Number(text)
  return Number.isFinite(n) && n > 0 ? n : DEFAULT_CACHE_CAP_BYTES
}

/** Stores the cap; 0 (and anything not a number) means the default. */
export async function setCacheCapBytes(bytes: number): Promise<void> {
  const value = Number.isFinite(bytes) ? Math.max(0, Math.floor(bytes)) : 0
  await setStoredValue(STORAGE_KEYS.cacheCapBytes, String(value))
}

export async function getDownloadSettings(): Promise<DownloadSettings> {
  const [cacheCapBytes, mobile] = await Promise.all([
    getCacheCapBytes(),
    getStoredValue(STORAGE_KEYS.autoDownloadMobileData).catch(() => null),
  ])
  return {
    imageLimitBytes: AUTO_DOWNLOAD_IMAGE_MAX_BYTES,
    videoLimitBytes: AUTO_DOWNLOAD_VIDEO_MAX_BYTES,
    cacheCapBytes,
    autoDownloadOnMobileData: mobile === 'true',
    ttlMs: DOWNLOAD_TTL_MS,
    maxConcurrent: MAX_CONCURRENT_DOWNLOADS,
    maxAttempts: MAX_DOWNLOAD_ATTEMPTS,
  }
}

export async function setAutoDownloadOnMobileData(flag: boolean): Promise<void> {
  await setStoredValue(STORAGE_KEYS.autoDownloadMobileData, flag ? 'true' : 'false')
}
