// Upkeep of the download cache: the size cap with its trim, expiry of files not
// used for 30 days, the sweep of files no row knows, usage, and emptying the
// cache. It learns that the index is ready through the index's hook.
import { getErrorMessage } from '@/services/errors'
import { runCacheTask, wasCacheResetForNewOwner } from '@/data/cache/messageCache'
import { lastPart } from '@/data/files/types'
import type { SqlValue } from '@/data/sql/types'
import {
  deleteCachedFileFromDisk,
  ensureDownloadIndex,
  flushAccessTimes,
  folderListing,
  folderLocation,
  forgetCachedFile,
  forgetCachedFilesExcept,
  getFileStore,
  isCacheMode,
  isFileBusy,
  isRecordedSince,
  isRemembered,
  onDownloadIndexReady,
  readEntries,
  readFolderNow,
  readIndexedUsage,
  readRows,
  setTrackedUsage,
  trackedUsage,
} from '@/data/downloads/cacheIndex'
import {
  CACHE_SWEEP_INTERVAL_MS,
  CACHE_TRIM_TARGET_RATIO,
  DISK_USAGE_CACHE_MS,
  DOWNLOAD_TTL_MS,
  DOWNLOADS_DIR,
  FIRST_SWEEP_DELAY_MS,
  RECENT_ACCESS_GRACE_MS,
  getCacheCapBytes,
} from '@/data/downloads/settings'

export interface DiskUsage {
  bytes: number
  fileCount: number
}

/** What emptying the cache really did. */
export interface ClearResult {
  /** Bytes of the files removed. */
  freedBytes: number
  /** Files removed. */
  removed: number
  /** Files that are still there although they should have gone. */
  failed: number
  /** False when the folder could not be read or the index could not be emptied: files may remain. */
  complete: boolean
}

const upkeep = {
  lastRunStart: 0,
  running: null as Promise<void> | null,
  orphanSweepDone: false,
  firstScheduled: false,
  measurement: null as { value: DiskUsage; at: number } | null,
  measureFlight: null as Promise<DiskUsage> | null,
}

// --- usage ---------------------------------------------------------------------------

export async function getDownloadCacheUsage(): Promise<number> {
  if (await ensureDownloadIndex()) {
    const usage = trackedUsage()
    if (usage >= 0) return usage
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

// Once per page load, a run shortly after the index first becomes available.
onDownloadIndexReady(() => {
  if (upkeep.firstScheduled) return
  upkeep.firstScheduled = true
  setTimeout(() => void runCacheMaintenance(), FIRST_SWEEP_DELAY_MS)
})

/** A run (within the 30-minute gap) when the tracked usage is above the cap. */
export async function requestMaintenanceOverCap(): Promise<void> {
  const usage = trackedUsage()
  if (usage >= 0 && usage > (await getCacheCapBytes())) void runCacheMaintenance()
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
    .catch((e: unknown) => console.warn('[downloads] maintenance failed', getErrorMessage(e)))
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
    // A file that could not be deleted is not freed, though its row goes (a later orphan sweep takes it).
    if (await deleteCachedFileFromDisk(store, entry.path)) freed += entry.size
    await forgetCachedFile(entry)
  }
  return freed
}

async function trimToCap(): Promise<void> {
  const cap = await getCacheCapBytes()
  const store = await getFileStore()
  const usage = trackedUsage()
  if (!store || usage < 0 || usage <= cap || (await folderLocation()) === null) return
  const target = cap * CACHE_TRIM_TARGET_RATIO
  const entries = await readEntries('SELECT * FROM file_cache ORDER BY last_accessed_at ASC')
  const recent = Date.now() - RECENT_ACCESS_GRACE_MS
  for (const entry of entries ?? []) {
    if (trackedUsage() <= target) break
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
  // The index read can overtake the row write of a download that has just
  // finished (its name is already listed), and a download's staging file is
  // listed while it is written: files under way, and those remembered (handed
  // to screens), are not orphans.
  const inUse = (name: string) => known.has(name) || isFileBusy(name) || isRemembered(name)
  let deleted = 0
  for (const name of [...listing]) {
    if (inUse(name)) continue
    await deleteCachedFileFromDisk(store, `${DOWNLOADS_DIR}/${name}`)
    deleted += 1
  }
  if (deleted > 0) console.info(`[downloads] orphan sweep deleted ${deleted} of ${total} files`)
}

/**
 * Empties the cache: every file of its folder (indexed or not, as a download
 * whose row could not be written leaves one), the rows and the memory. Queued
 * and running downloads go on and complete into the emptied cache, keeping
 * their files and rows (media on screen keep loading); only the end of the
 * session (the cache closing) discards them.
 */
export async function clearDownloadCache(): Promise<ClearResult> {
  const result: ClearResult = { freedBytes: 0, removed: 0, failed: 0, complete: true }
  const store = await getFileStore()
  if (!store) return result
  const startedAt = Date.now()
  // The rows exactly as read: a row a download writes meanwhile is not among them.
  const rows = (await readRows('SELECT url, path, size, downloaded_at FROM file_cache')) ?? []
  const indexedSize = new Map<string, number>()
  for (const r of rows) {
    if (typeof r.path === 'string' && typeof r.size === 'number') indexedSize.set(lastPart(r.path), r.size)
  }
  const names = await readFolderNow(store)
  if (names === null) result.complete = false
  // Files being written, and those recorded since the clear began, belong to downloads that go on.
  const stays = (name: string) => isFileBusy(name) || isRecordedSince(name, startedAt)
  for (const name of names ?? []) {
    if (stays(name)) continue
    const path = `${DOWNLOADS_DIR}/${name}`
    const size =
      indexedSize.get(name) ??
      (await store
        .stat(path)
        .then((s) => s.size)
        .catch(() => 0))
    if (await deleteCachedFileFromDisk(store, path)) {
      result.removed += 1
      result.freedBytes += size
    } else {
      result.failed += 1
    }
  }
  // Folders do not belong in the cache's folder, but what it holds is cleared
  // whole; one that stays is reported as a failure, never as cleared.
  const others = await store.readdirOthers(DOWNLOADS_DIR).catch((e: unknown) => (store.isMissing(e) ? [] : null))
  if (others === null) result.complete = false
  for (const name of others ?? []) {
    try {
      await store.removeTree(`${DOWNLOADS_DIR}/${name}`)
      result.removed += 1
    } catch (e) {
      console.warn('[downloads] failed to delete folder', name, getErrorMessage(e))
      result.failed += 1
    }
  }
  const dropped = rows.filter((r) => typeof r.path !== 'string' || !stays(lastPart(r.path)))
  const emptied = await runCacheTask(async (db) => {
    for (const r of dropped) {
      const values = [r.url, r.path, r.downloaded_at].map((v) => (v ?? null) as SqlValue)
      await db.run('DELETE FROM file_cache WHERE url = ? AND path IS ? AND downloaded_at IS ?', values)
    }
    return true
  }, false)
  if (!emptied && dropped.length > 0) result.complete = false
  // What a download recorded while this ran stays remembered.
  forgetCachedFilesExcept((entry) => stays(lastPart(entry.path)))
  setTrackedUsage(-1)
  if ((await readIndexedUsage()) === null) setTrackedUsage(0)
  return result
}

/** Boot step: resolve the folder's location and clear the share staging folder. */
export async function initDownloadCache(): Promise<void> {
  if (!isCacheMode()) return
  void folderLocation()
  const store = await getFileStore()
  try {
    await store?.pruneStaging()
  } catch (e) {
    console.warn('[downloads] staging prune failed', getErrorMessage(e))
  }
}
