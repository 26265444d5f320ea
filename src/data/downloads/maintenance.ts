// Upkeep of the download cache: the size cap with its trim, expiry of files not
// used for 30 days, the sweep of files no row knows, the two download settings,
// emptying the cache, and saving a file where the user chooses.
import { getStoredValue, setStoredValue, STORAGE_KEYS } from '@/services/storage'
import { runCacheTask, wasCacheResetForNewOwner } from '../cache/messageCache'
import { errorText, lastPart, type SaveResult } from '../files/types'
import {
  DOWNLOADS_DIR,
  deleteCachedFileFromDisk,
  ensureDownloadIndex,
  flushAccessTimes,
  folderListing,
  folderLocation,
  forgetCachedFile,
  getFileStore,
  isCacheMode,
  notifyChange,
  readEntries,
  readIndexedUsage,
  readRows,
  state,
} from './cacheIndex'
import {
  AUTO_DOWNLOAD_IMAGE_MAX_BYTES,
  AUTO_DOWNLOAD_VIDEO_MAX_BYTES,
  MAX_CONCURRENT_DOWNLOADS,
  MAX_DOWNLOAD_ATTEMPTS,
  ensureCachedFile,
  readRemoteFileBytes,
} from './downloadQueue'
import { extensionForMime } from './keys'

const MIB = 1024 * 1024
export const DEFAULT_CACHE_CAP_BYTES = 500 * MIB
export const CACHE_TRIM_TARGET_RATIO = 0.8
export const RECENT_ACCESS_GRACE_MS = 60000
export const DOWNLOAD_TTL_MS = 30 * 24 * 3600 * 1000
export const CACHE_SWEEP_INTERVAL_MS = 1800000
export const FIRST_SWEEP_DELAY_MS = 5000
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

export interface DiskUsage {
  bytes: number
  fileCount: number
}

const upkeep = {
  lastRunStart: 0,
  running: null as Promise<void> | null,
  orphanSweepDone: false,
  firstScheduled: false,
  measurement: null as { value: DiskUsage; at: number } | null,
  measureFlight: null as Promise<DiskUsage> | null,
}

// --- settings ------------------------------------------------------------------------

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

// --- usage ---------------------------------------------------------------------------

export async function getDownloadCacheUsage(): Promise<number> {
  if (await ensureDownloadIndex()) {
    if (state.usage >= 0) return state.usage
    return (await readIndexedUsage()) ?? 0
  }
  return (await measureDownloadsDir()).bytes
}

/** Sizes of the files in the downloads folder; reused for 30 s, shared by concurrent callers. */
export function measureDownloadsDir(): Promise<DiskUsage> {
  if (!isCacheMode()) return Promise.resolve({ bytes: 0, fileCount: 0 })
  const last = upkeep.measurement
  if (last && Date.now() - last.at < DISK_USAGE_CACHE_MS) return Promise.resolve(last.value)
  if (!upkeep.measureFlight) {
    upkeep.measureFlight = (async () => {
      const usage: DiskUsage = { bytes: 0, fileCount: 0 }
      const [store, listing] = await Promise.all([getFileStore(), folderListing()])
      if (store && listing) {
        for (const name of listing) {
          try {
            usage.bytes += (await store.stat(`${DOWNLOADS_DIR}/${name}`)).size
            usage.fileCount += 1
          } catch {
            // A file that vanished meanwhile does not count.
          }
        }
      }
      upkeep.measurement = { value: usage, at: Date.now() }
      return usage
    })().finally(() => {
      upkeep.measureFlight = null
    })
  }
  return upkeep.measureFlight
}

// --- maintenance -----------------------------------------------------------------------

/** Once per page load, a run shortly after the index first becomes available. */
export function scheduleFirstMaintenance(): void {
  if (upkeep.firstScheduled) return
  upkeep.firstScheduled = true
  setTimeout(() => void runCacheMaintenance(), FIRST_SWEEP_DELAY_MS)
}

export function runCacheMaintenance(options: { force?: boolean } = {}): Promise<void> {
  if (!options.force && Date.now() - upkeep.lastRunStart < CACHE_SWEEP_INTERVAL_MS) return Promise.resolve()
  if (upkeep.running) return upkeep.running
  upkeep.lastRunStart = Date.now()
  upkeep.running = (async () => {
    if (!(await ensureDownloadIndex())) return
    await sweepExpiredDownloads()
    await trimToCap()
    await sweepOrphans()
  })()
    .catch((e: unknown) => console.warn('[downloads] maintenance failed', errorText(e)))
    .finally(() => {
      upkeep.running = null
    })
  return upkeep.running
}

/** Deletes files not used for 30 days; the bytes freed. */
export async function sweepExpiredDownloads(): Promise<number> {
  const store = await getFileStore()
  if (!store || !(await ensureDownloadIndex()) || (await folderLocation()) === null) return 0
  await flushAccessTimes()
  const expired = await readEntries('SELECT * FROM file_cache WHERE last_accessed_at < ?', [
    Date.now() - DOWNLOAD_TTL_MS,
  ])
  let freed = 0
  for (const entry of expired ?? []) {
    await deleteCachedFileFromDisk(store, entry.path)
    await forgetCachedFile(entry)
    freed += entry.size
  }
  return freed
}

async function trimToCap(): Promise<void> {
  const cap = await getCacheCapBytes()
  const store = await getFileStore()
  if (!store || state.usage < 0 || state.usage <= cap || (await folderLocation()) === null) return
  const target = cap * CACHE_TRIM_TARGET_RATIO
  const entries = await readEntries('SELECT * FROM file_cache ORDER BY last_accessed_at ASC')
  const recent = Date.now() - RECENT_ACCESS_GRACE_MS
  for (const entry of entries ?? []) {
    if (state.usage <= target) break
    if (entry.lastAccessedAt > recent) continue
    await deleteCachedFileFromDisk(store, entry.path)
    await forgetCachedFile(entry)
  }
}

async function sweepOrphans(): Promise<void> {
  if (upkeep.orphanSweepDone) return
  upkeep.orphanSweepDone = true
  const store = await getFileStore()
  const listing = await folderListing()
  if (!store || !listing || listing.size === 0) return
  const rows = (await readRows('SELECT path FROM file_cache')) ?? []
  const known = new Set(rows.map((r) => (typeof r.path === 'string' ? lastPart(r.path) : '')).filter((n) => n !== ''))
  const total = listing.size
  if (known.size === 0 && !wasCacheResetForNewOwner()) {
    console.info(`[downloads] orphan sweep skipped: the index has no rows but ${total} files are on disk`)
    return
  }
  let deleted = 0
  for (const name of [...listing]) {
    if (known.has(name)) continue
    await deleteCachedFileFromDisk(store, `${DOWNLOADS_DIR}/${name}`)
    deleted += 1
  }
  if (deleted > 0) console.info(`[downloads] orphan sweep deleted ${deleted} of ${total} files`)
}

/** Empties the cache: files, index and memory. Downloads begun before it do not write into what follows. */
export async function clearDownloadCache(): Promise<void> {
  state.generation += 1
  const rows = (await readRows('SELECT path FROM file_cache')) ?? []
  const paths = new Set<string>()
  for (const r of rows) if (typeof r.path === 'string') paths.add(r.path)
  for (const e of state.memory.values()) paths.add(e.path)
  const store = await getFileStore()
  if (store) for (const path of paths) await deleteCachedFileFromDisk(store, path)
  await runCacheTask(async (db) => {
    await db.run('DELETE FROM file_cache')
  }, undefined)
  state.memory.clear()
  state.pendingAccess.clear()
  state.usage = 0
  notifyChange(null, null)
}

// --- saving ----------------------------------------------------------------------------

const UNSAFE_NAME_CHARS = /[/\\:*?"<>|#\p{Cc}]/gu

/**
 * A file name that is safe to write: no folder part, no reserved or control
 * characters, never hidden, ".", ".." or empty, at most 120 UTF-16 units.
 */
export function sanitizeFileName(name: string, mimeType: string): string {
  const base = name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1)
  // Dots and white space are stripped together, so " .x" cannot end up hidden.
  const cleaned = base
    .replace(UNSAFE_NAME_CHARS, '_')
    .replace(/^[\s.]+/, '')
    .trim()
  if (cleaned !== '') {
    // Never cut between the two halves of a surrogate pair.
    const end = cleaned.length > 120 && /[\uD800-\uDBFF]/.test(cleaned[119]) ? 119 : 120
    return cleaned.slice(0, end)
  }
  return `file${extensionForMime(mimeType) ?? '.bin'}`
}

interface SavePickerHandle {
  name: string
  createWritable(): Promise<{ write(data: Blob): Promise<void>; close(): Promise<void>; abort(): Promise<void> }>
  remove?(): Promise<void>
}

type SavePicker = (options: {
  suggestedName: string
  startIn: string
  id: string
  types?: { description: string; accept: Record<string, string[]> }[]
}) => Promise<SavePickerHandle>

const MIME_FORM = /^[A-Za-z0-9_.+-]+\/[A-Za-z0-9_.+-]+$/
const PICKER_EXTENSION = /^\.[A-Za-z0-9]{1,15}$/

function pickerTypes(safeName: string, mimeType: string): { description: string; accept: Record<string, string[]> }[] {
  if (!MIME_FORM.test(mimeType)) return []
  const dot = safeName.lastIndexOf('.')
  const ext = dot > 0 ? safeName.slice(dot) : extensionForMime(mimeType)
  return ext && PICKER_EXTENSION.test(ext) ? [{ description: mimeType, accept: { [mimeType]: [ext] } }] : []
}

async function pickSaveTarget(safeName: string, mimeType: string): Promise<SavePickerHandle | 'cancelled' | null> {
  const picker = (window as unknown as { showSaveFilePicker?: SavePicker }).showSaveFilePicker
  if (typeof picker !== 'function') return null
  try {
    const types = pickerTypes(safeName, mimeType)
    return await picker({
      suggestedName: safeName,
      startIn: 'downloads',
      id: 'orvendal-save',
      ...(types.length ? { types } : {}),
    })
  } catch (e) {
    if (e instanceof Error && e.name === 'AbortError') return 'cancelled'
    console.warn('[downloads] save picker unavailable', errorText(e))
    return null
  }
}

export const LINK_REVOKE_DELAY_MS = 1000

/** Lets the user keep a copy of a file: the save dialog, a share sheet, a save picker or a link download. */
export async function saveFileToUser(
  url: string,
  name: string,
  mimeType: string,
  dialogTitle: string,
): Promise<SaveResult> {
  const safeName = sanitizeFileName(name, mimeType)
  const store = await getFileStore()
  if (store) {
    const entry = await ensureCachedFile(url, { name, mimeType, priority: 'high' })
    if (entry) return store.saveToUser({ path: entry.path, name: safeName, mimeType, dialogTitle })
    const bytes = await readRemoteFileBytes(url, name, mimeType)
    return store.saveToUser({ bytes, name: safeName, mimeType, dialogTitle })
  }
  const picked = await pickSaveTarget(safeName, mimeType)
  if (picked === 'cancelled') return { status: 'cancelled' }
  let bytes: Uint8Array
  try {
    bytes = await readRemoteFileBytes(url, name, mimeType)
  } catch (e) {
    if (picked?.remove) await picked.remove().catch(() => {})
    throw e
  }
  const blob = new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeType || 'application/octet-stream' })
  if (picked) {
    const writable = await picked.createWritable()
    try {
      await writable.write(blob)
      await writable.close()
    } catch (e) {
      await writable.abort().catch(() => {})
      throw e
    }
    return { status: 'saved', location: picked.name || safeName }
  }
  const href = URL.createObjectURL(blob)
  const link = document.createElement('a')
  link.href = href
  link.download = name
  link.rel = 'noopener'
  document.body.appendChild(link)
  link.click()
  link.remove()
  setTimeout(() => URL.revokeObjectURL(href), LINK_REVOKE_DELAY_MS)
  return { status: 'saved', location: name }
}

/** Boot step: resolve the folder's location and clear the share staging folder. */
export async function initDownloadCache(): Promise<void> {
  if (!isCacheMode()) return
  void folderLocation()
  const store = await getFileStore()
  try {
    await store?.pruneStaging()
  } catch (e) {
    console.warn('[downloads] staging prune failed', errorText(e))
  }
}
