// The download cache's index and the one owner of its state: files live in one
// folder of the platform file store, are indexed in the cache database's
// file_cache table and are remembered in memory (the 400 most recently used)
// with a URL the web view can load. The queue and the upkeep change this state
// only through the functions here.
import { Preferences } from '@capacitor/preferences'
import { getErrorMessage } from '@/services/errors'
import { isInstalledApp } from '@/services/platform'
import { STORAGE_KEYS } from '@/services/storage'
import { addListener, callEach } from '@/utils/listeners'
import { onMessageCacheClose, runCacheTask } from '@/data/cache/messageCache'
import { placeholders, slices } from '@/data/cache/sqlBatches'
import { importFileStore } from '@/data/files'
import { lastPart, type FileStore } from '@/data/files/types'
import type { SqlRow, SqlValue } from '@/data/sql/types'
import {
  fileKindForMime,
  isCachedFileKind,
  isFileNameOfKey,
  isHashedFileName,
  stripUrlQuery,
  type CachedFileKind,
} from '@/data/downloads/keys'
import {
  ACCESS_FLUSH_DELAY_MS,
  DOWNLOAD_MEMORY_ENTRIES,
  DOWNLOADS_DIR,
  LEGACY_INDEX_BATCH_ROWS,
  SQL_IN_LIST_MAX,
} from '@/data/downloads/settings'

export interface CachedFile {
  /** The key: the file's URL without its query. */
  url: string
  /** Relative to the file store's root. */
  path: string
  uri: string
  localSrc: string
  name: string
  mimeType: string
  size: number
  kind: CachedFileKind
  downloadedAt: number
  lastAccessedAt: number
  messageId?: string
  thumbnailUrl?: string
}

export interface CachedFileInfo {
  url: string
  path: string
  uri: string
  name: string
  mimeType: string
  size: number
  /** ISO 8601. */
  downloadedAt: string
  messageId?: string
  thumbnailUrl?: string
}

/** `localSrc` null: the file left the cache; both null: the whole cache was cleared. */
export interface CachedFileChange {
  url: string | null
  localSrc: string | null
}

type ChangeListener = (change: CachedFileChange) => void

type ReadyListener = () => void

/** The state of the index, owned by this module. */
const state = {
  memory: new Map<string, CachedFile>(),
  pendingAccess: new Map<string, number>(),
  accessTimer: null as ReturnType<typeof setTimeout> | null,
  /** Sum of the indexed sizes in bytes; -1 while not known. */
  usage: -1,
  indexAvailable: false,
  indexFlight: null as Promise<boolean> | null,
  readyListeners: [] as ReadyListener[],
  listing: null as Set<string> | null,
  listingFlight: null as Promise<Set<string> | null> | null,
  dirLocation: null as string | null,
  dirFlight: null as Promise<string | null> | null,
  folderCreated: null as Promise<void> | null,
  folderReady: false,
  changeListeners: [] as ChangeListener[],
  legacyStarted: false,
  /** File names a download or adoption is writing now (to the count of writers). */
  busy: new Map<string, number>(),
  /**
   * Bumped when the signed-in user's session ends (the cache closes). A
   * download or adoption begun before that must not write into what follows,
   * which may belong to the next user.
   */
  session: 0,
}

// The session ended: what is remembered belonged to that user, and the index
// must be found again in the cache opened next.
onMessageCacheClose(() => {
  state.session += 1
  state.memory.clear()
  state.pendingAccess.clear()
  if (state.accessTimer !== null) clearTimeout(state.accessTimer)
  state.accessTimer = null
  state.usage = -1
  state.indexAvailable = false
})

/** Changes whenever the session ends; work begun under an older value is discarded. */
export function downloadSession(): number {
  return state.session
}

/** Sum of the indexed sizes in bytes, or -1 while not known. */
export function trackedUsage(): number {
  return state.usage
}

export function setTrackedUsage(bytes: number): void {
  state.usage = bytes
}

/** Adds (or, negative, removes) bytes to the tracked usage when it is known. */
export function addTrackedUsage(bytes: number): void {
  if (state.usage >= 0) state.usage = Math.max(0, state.usage + bytes)
}

/** Whether the index has answered since the cache opened. */
export function isDownloadIndexAvailable(): boolean {
  return state.indexAvailable
}

export function isInMemory(key: string): boolean {
  return state.memory.has(key)
}

/**
 * Forgets the remembered files the cache was emptied of (all but those `keep`
 * spares), with their pending access times, and tells the listeners.
 */
export function forgetCachedFilesExcept(keep: (entry: CachedFile) => boolean): void {
  for (const [key, entry] of [...state.memory]) {
    if (keep(entry)) continue
    state.memory.delete(key)
    state.pendingAccess.delete(key)
  }
  notifyChange(null, null)
}

/** While the returned function is not called, the file of this name is being written and must stay. */
export function markFileBusy(fileName: string): () => void {
  state.busy.set(fileName, (state.busy.get(fileName) ?? 0) + 1)
  let done = false
  return () => {
    if (done) return
    done = true
    const left = (state.busy.get(fileName) ?? 1) - 1
    if (left > 0) state.busy.set(fileName, left)
    else state.busy.delete(fileName)
  }
}

/** Whether a file of the folder belongs to a download or adoption under way (its name, or a staging file of it). */
export function isFileBusy(fileName: string): boolean {
  for (const name of state.busy.keys()) if (fileName === name || fileName.startsWith(`.${name}.`)) return true
  return false
}

/** Whether a file of this name was recorded (downloaded or adopted) at or after `time`. */
export function isRecordedSince(fileName: string, time: number): boolean {
  for (const e of state.memory.values()) if (e.downloadedAt >= time && lastPart(e.path) === fileName) return true
  return false
}

/** Whether a file of this name is remembered in memory (screens may be holding its entry). */
export function isRemembered(fileName: string): boolean {
  for (const e of state.memory.values()) if (lastPart(e.path) === fileName) return true
  return false
}

/** The folder as it is on disk now; null when it cannot be read. Also refreshes the kept listing. */
export async function readFolderNow(store: FileStore): Promise<string[] | null> {
  let names: string[]
  try {
    names = await store.readdir(DOWNLOADS_DIR)
  } catch (e) {
    if (!store.isMissing(e)) {
      console.warn('[downloads] could not list the cache directory', getErrorMessage(e))
      return null
    }
    names = []
  }
  state.listing = new Set(names)
  return names
}

/** Called once, when the index first becomes available in this page load. */
export function onDownloadIndexReady(listener: ReadyListener): () => void {
  return addListener(state.readyListeners, listener)
}

export function getFileStore(): Promise<FileStore | null> {
  return importFileStore()
}

/** The download cache exists only in the desktop and mobile modes. */
export function isCacheMode(): boolean {
  return isInstalledApp()
}

function numberOr(value: unknown, fallback: number): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN
  return Number.isFinite(n) ? n : fallback
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback
}

// --- change listeners ---------------------------------------------------------

export function onCachedFileChange(listener: ChangeListener): () => void {
  return addListener(state.changeListeners, listener)
}

export function notifyChange(url: string | null, localSrc: string | null): void {
  callEach(state.changeListeners, { url, localSrc }, (e) => console.warn('[downloads] cache listener failed', e))
}

export function listCachedFileSources(): { url: string; localSrc: string }[] {
  return [...state.memory.values()].map((e) => ({ url: e.url, localSrc: e.localSrc }))
}

// --- the folder -------------------------------------------------------------------

/** The names of the files in the downloads folder, or null when it cannot be listed now. */
export function folderListing(): Promise<Set<string> | null> {
  if (state.listing) return Promise.resolve(state.listing)
  if (!state.listingFlight) {
    state.listingFlight = (async () => {
      const store = await getFileStore()
      if (!store) return null
      try {
        state.listing = new Set(await store.readdir(DOWNLOADS_DIR))
      } catch (e) {
        if (store.isMissing(e)) state.listing = new Set()
        else console.warn('[downloads] could not list the cache directory', getErrorMessage(e))
      }
      return state.listing
    })().finally(() => {
      state.listingFlight = null
    })
  }
  return state.listingFlight
}

/** The folder's absolute location, or null when it cannot be resolved now. */
export function folderLocation(): Promise<string | null> {
  if (state.dirLocation !== null) return Promise.resolve(state.dirLocation)
  if (!state.dirFlight) {
    state.dirFlight = (async () => {
      const store = await getFileStore()
      if (!store) return null
      try {
        state.dirLocation = await store.dirUri(DOWNLOADS_DIR)
      } catch (e) {
        console.warn('[downloads] could not resolve the cache directory', getErrorMessage(e))
      }
      return state.dirLocation
    })().finally(() => {
      state.dirFlight = null
    })
  }
  return state.dirFlight
}

/** Creates the downloads folder once; a failure is tried again next time. */
export function ensureFolder(store: FileStore): Promise<void> {
  if (state.folderReady) return Promise.resolve()
  if (!state.folderCreated) {
    state.folderCreated = store
      .mkdir(DOWNLOADS_DIR)
      .catch((e: unknown) => {
        if (!/exists/i.test(getErrorMessage(e))) throw e
      })
      .then(
        () => {
          state.folderReady = true
          state.folderCreated = null
        },
        (e: unknown) => {
          state.folderCreated = null
          throw e
        },
      )
  }
  return state.folderCreated
}

/** A file of this name is now in the folder (or, `present` false, no longer is). */
export function noteFileInFolder(fileName: string, present = true): void {
  if (present) state.listing?.add(fileName)
  else state.listing?.delete(fileName)
}

/**
 * Deletes a cached file; the name leaves the folder listing either way. True
 * when the file is gone (also when it already was), false when it stays.
 */
export async function deleteCachedFileFromDisk(store: FileStore, path: string): Promise<boolean> {
  let gone = true
  try {
    await store.remove(path)
  } catch (e) {
    gone = store.isMissing(e)
    if (!gone) console.warn('[downloads] failed to delete file', path, getErrorMessage(e))
  }
  state.listing?.delete(lastPart(path))
  return gone
}

// --- rows ---------------------------------------------------------------------------

/** An index row as a memory entry, or null when the row is unusable. */
export function rowToEntry(row: SqlRow, dir: string, store: FileStore): CachedFile | null {
  if (typeof row.url !== 'string' || typeof row.path !== 'string') return null
  const fileName = lastPart(row.path)
  if (fileName === '') return null
  const uri = store.fileUri(dir, fileName)
  const downloadedAt = numberOr(row.downloaded_at, 0)
  const entry: CachedFile = {
    url: row.url,
    path: row.path,
    uri,
    localSrc: store.toWebviewSrc(uri),
    name: textOr(row.name, ''),
    mimeType: textOr(row.mime_type, ''),
    size: numberOr(row.size, 0),
    kind: isCachedFileKind(row.kind) ? row.kind : 'file',
    downloadedAt,
    lastAccessedAt: numberOr(row.last_accessed_at, downloadedAt),
  }
  if (typeof row.message_id === 'string') entry.messageId = row.message_id
  if (typeof row.thumbnail_url === 'string') entry.thumbnailUrl = row.thumbnail_url
  return entry
}

export function toCachedFileInfo(e: CachedFile): CachedFileInfo {
  return {
    url: e.url,
    path: e.path,
    uri: e.uri,
    name: e.name,
    mimeType: e.mimeType,
    size: e.size,
    downloadedAt: new Date(e.downloadedAt).toISOString(),
    messageId: e.messageId,
    thumbnailUrl: e.thumbnailUrl,
  }
}

const ROW_COLUMNS =
  'url, path, uri, name, mime_type, size, kind, downloaded_at, last_accessed_at, message_id, thumbnail_url'
const UPSERT_ROW = `INSERT OR REPLACE INTO file_cache (${ROW_COLUMNS}) VALUES (${placeholders(11)})`

function rowValues(e: Omit<CachedFile, 'localSrc'>): SqlValue[] {
  return [
    e.url,
    e.path,
    e.uri,
    e.name,
    e.mimeType,
    e.size,
    e.kind,
    e.downloadedAt,
    e.lastAccessedAt,
    e.messageId ?? null,
    e.thumbnailUrl ?? null,
  ]
}

/**
 * Writes one index row; the bytes it adds to the indexed total (its size less
 * that of the row it replaces, as when a file that went missing downloads
 * again), or null when it did not reach the database.
 */
export function writeIndexRow(entry: CachedFile): Promise<number | null> {
  return runCacheTask<number | null>(async (db) => {
    const before = (await db.query('SELECT size FROM file_cache WHERE url = ?', [entry.url])).values
    await db.run(UPSERT_ROW, rowValues(entry))
    return entry.size - numberOr(before[0]?.size, 0)
  }, null)
}

export function readRows(sql: string, values: SqlValue[] = []): Promise<SqlRow[] | null> {
  return runCacheTask(async (db) => (await db.query(sql, values)).values, null, 'high')
}

/** Every indexed file as a memory entry, unusable rows dropped; null when the index cannot be read. */
export async function readEntries(sql: string, values: SqlValue[] = []): Promise<CachedFile[] | null> {
  const [store, dir] = await Promise.all([getFileStore(), folderLocation()])
  if (!store || dir === null) return null
  const rows = await readRows(sql, values)
  if (!rows) return null
  return rows.map((r) => rowToEntry(r, dir, store)).filter((e): e is CachedFile => e !== null)
}

/** Reads the indexed total into the tracked usage; null when the index did not answer. */
export async function readIndexedUsage(): Promise<number | null> {
  const rows = await readRows('SELECT SUM(size) AS total FROM file_cache')
  if (!rows) return null
  state.usage = numberOr(rows[0]?.total, 0)
  return state.usage
}

// --- the index ---------------------------------------------------------------------

/** Whether the index can be used now; tried again after a failure. */
export function ensureDownloadIndex(): Promise<boolean> {
  if (!isCacheMode()) return Promise.resolve(false)
  if (state.indexAvailable) return Promise.resolve(true)
  if (!state.indexFlight) {
    state.indexFlight = readIndexedUsage()
      .then((usage) => {
        if (usage === null || state.indexAvailable) return usage !== null
        state.indexAvailable = true
        callEach(state.readyListeners, undefined, (e) => console.warn('[downloads] index listener failed', e))
        void migrateLegacyIndex().then(dropRowsOfOldNames)
        return true
      })
      .finally(() => {
        state.indexFlight = null
      })
  }
  return state.indexFlight
}

export function rememberCachedFile(entry: CachedFile): void {
  state.memory.delete(entry.url)
  state.memory.set(entry.url, entry)
  // Maps keep insertion order: the first key is the least recently used.
  while (state.memory.size > DOWNLOAD_MEMORY_ENTRIES) {
    const oldest = state.memory.keys().next().value as string
    state.memory.delete(oldest)
  }
}

/** Drops an entry from memory and from the index (not from disk). */
export async function forgetCachedFile(entry: CachedFile): Promise<void> {
  state.memory.delete(entry.url)
  state.pendingAccess.delete(entry.url)
  addTrackedUsage(-entry.size)
  await runCacheTask(async (db) => {
    await db.run('DELETE FROM file_cache WHERE url = ?', [entry.url])
  }, undefined)
  notifyChange(entry.url, null)
}

export function touchCachedFile(key: string): void {
  const now = Date.now()
  const entry = state.memory.get(key)
  if (entry) entry.lastAccessedAt = now
  state.pendingAccess.set(key, now)
  if (state.accessTimer === null) {
    state.accessTimer = setTimeout(() => {
      state.accessTimer = null
      void flushAccessTimes()
    }, ACCESS_FLUSH_DELAY_MS)
  }
}

export async function flushAccessTimes(): Promise<void> {
  if (state.accessTimer !== null) {
    clearTimeout(state.accessTimer)
    state.accessTimer = null
  }
  if (state.pendingAccess.size === 0 || !state.indexAvailable) return
  const keys = [...state.pendingAccess.keys()]
  state.pendingAccess.clear()
  const now = Date.now()
  await runCacheTask(async (db) => {
    for (const slice of slices(keys, SQL_IN_LIST_MAX)) {
      await db.run(`UPDATE file_cache SET last_accessed_at = ? WHERE url IN (${placeholders(slice.length)})`, [
        now,
        ...slice,
      ])
    }
  }, undefined)
}

/** Remembers, touches and announces an entry found in the index. */
function adopt(entry: CachedFile): void {
  rememberCachedFile(entry)
  touchCachedFile(entry.url)
  notifyChange(entry.url, entry.localSrc)
}

export async function lookupCachedFile(key: string): Promise<CachedFile | null> {
  const held = state.memory.get(key)
  if (held) {
    rememberCachedFile(held)
    touchCachedFile(key)
    return held
  }
  if (!(await ensureDownloadIndex())) return null
  const found = await readEntries('SELECT * FROM file_cache WHERE url = ?', [key])
  const entry = found?.[0]
  if (!entry) return null
  if (!(await isFileNameOfKey(lastPart(entry.path), key))) {
    // A row of an older name scheme, or one that names another URL's file: never
    // shown for this URL; it downloads again under its own name.
    await forgetCachedFile(entry)
    return null
  }
  const listing = await folderListing()
  if (!listing) return null
  if (!listing.has(lastPart(entry.path))) {
    await forgetCachedFile(entry)
    return null
  }
  // Another caller may have remembered it meanwhile; keep theirs.
  const current = state.memory.get(key)
  if (current) return current
  adopt(entry)
  return entry
}

/** Loads the index rows of these URLs whose files exist into memory; downloads nothing. */
export async function primeCachedFiles(urls: readonly string[]): Promise<void> {
  if (!isCacheMode()) return
  const keys = [...new Set(urls.filter((u) => u !== '').map(stripUrlQuery))].filter((k) => !state.memory.has(k))
  if (keys.length === 0 || !(await ensureDownloadIndex())) return
  const [listing, dir] = await Promise.all([folderListing(), folderLocation()])
  if (!listing || dir === null) return
  for (const slice of slices(keys, SQL_IN_LIST_MAX)) {
    const entries = await readEntries(`SELECT * FROM file_cache WHERE url IN (${placeholders(slice.length)})`, slice)
    for (const entry of entries ?? []) {
      const fileName = lastPart(entry.path)
      if (listing.has(fileName) && !state.memory.has(entry.url) && (await isFileNameOfKey(fileName, entry.url)))
        adopt(entry)
    }
  }
}

/** Every indexed file, newest download first. */
export async function listCachedFiles(): Promise<CachedFileInfo[]> {
  if (!(await ensureDownloadIndex())) return []
  const entries = await readEntries('SELECT * FROM file_cache ORDER BY downloaded_at DESC')
  return (entries ?? []).map(toCachedFileInfo)
}

// --- files of older versions ------------------------------------------------------

/**
 * Older versions named files by a weak hash, so one URL's row may name a file
 * that another URL's download replaced. Those rows cannot be trusted: they are
 * dropped with their files (unless a current row uses the name), and their URLs
 * download again under their own names. Once per page load.
 */
async function dropRowsOfOldNames(): Promise<void> {
  const rows = await readRows('SELECT url, path FROM file_cache')
  if (!rows) return
  const inUse = new Set<string>()
  const old: { url: string; fileName: string }[] = []
  for (const r of rows) {
    const fileName = typeof r.path === 'string' ? lastPart(r.path) : ''
    if (isHashedFileName(fileName)) inUse.add(fileName)
    else if (typeof r.url === 'string') old.push({ url: r.url, fileName })
  }
  if (old.length === 0) return
  const keys = old.map((o) => o.url)
  const dropped = await runCacheTask(async (db) => {
    for (const slice of slices(keys, SQL_IN_LIST_MAX)) {
      await db.run(`DELETE FROM file_cache WHERE url IN (${placeholders(slice.length)})`, slice)
    }
    return true
  }, false)
  if (!dropped) return
  const store = await getFileStore()
  if (store) {
    for (const name of new Set(old.map((o) => o.fileName))) {
      if (name !== '' && !inUse.has(name)) await deleteCachedFileFromDisk(store, `${DOWNLOADS_DIR}/${name}`)
    }
  }
  state.usage = -1
  await readIndexedUsage()
  console.info(`[downloads] dropped ${old.length} cached files stored under old names`)
}

// --- the legacy JSON index --------------------------------------------------------

interface LegacyDownloadEntry {
  url?: unknown
  path?: unknown
  uri?: unknown
  name?: unknown
  mimeType?: unknown
  size?: unknown
  downloadedAt?: unknown
  messageId?: unknown
  thumbnailUrl?: unknown
}

function legacyRow(e: LegacyDownloadEntry, now: number): SqlValue[] | null {
  if (typeof e.url !== 'string' || typeof e.path !== 'string' || typeof e.uri !== 'string') return null
  const parsed =
    typeof e.downloadedAt === 'string' || typeof e.downloadedAt === 'number' ? Date.parse(String(e.downloadedAt)) : NaN
  const time = Number.isFinite(parsed) ? parsed : now
  const mimeType = textOr(e.mimeType, '')
  return rowValues({
    url: e.url,
    path: e.path,
    uri: e.uri,
    name: textOr(e.name, ''),
    mimeType,
    size: numberOr(e.size, 0),
    kind: fileKindForMime(mimeType),
    downloadedAt: time,
    lastAccessedAt: time,
    messageId: typeof e.messageId === 'string' ? e.messageId : undefined,
    thumbnailUrl: typeof e.thumbnailUrl === 'string' ? e.thumbnailUrl : undefined,
  })
}

/** Moves the JSON index that older versions kept in the Preferences plugin into the database, once per page load. */
export async function migrateLegacyIndex(): Promise<void> {
  if (state.legacyStarted) return
  state.legacyStarted = true
  const key = STORAGE_KEYS.downloadsIndex
  let text: string | null
  try {
    text = (await Preferences.get({ key })).value
  } catch (e) {
    console.warn('[downloads] failed to read the legacy index', getErrorMessage(e))
    return
  }
  if (text === null) return
  let list: unknown
  try {
    list = JSON.parse(text)
  } catch {
    list = null
  }
  if (!Array.isArray(list)) {
    console.warn('[downloads] dropping an unreadable legacy index')
    await Preferences.remove({ key }).catch(() => {})
    return
  }
  const now = Date.now()
  const rows = list
    .filter((e): e is LegacyDownloadEntry => e !== null && typeof e === 'object')
    .map((e) => legacyRow(e, now))
    .filter((r): r is SqlValue[] => r !== null)
  for (const batch of slices(rows, LEGACY_INDEX_BATCH_ROWS)) {
    const ok = await runCacheTask(async (db) => {
      await db.executeSet(
        batch.map((values) => ({ statement: UPSERT_ROW, values })),
        true,
      )
      return true
    }, false)
    if (!ok) {
      console.warn('[downloads] legacy index migration interrupted')
      return
    }
  }
  await Preferences.remove({ key }).catch(() => {})
  // The migrated rows count towards the cap at once: without a known usage the
  // trim would not run, so the folder could stay above the cap indefinitely.
  state.usage = -1
  await readIndexedUsage()
  console.info(`[downloads] migrated ${rows.length} cached files into SQLite`)
}
