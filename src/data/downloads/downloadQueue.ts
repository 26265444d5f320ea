// The fetching side of the download cache: a prioritised queue with at most three
// downloads at once and up to three attempts each, progress for the screens,
// adoption of files the user just sent, the rules for automatic downloads, and
// reading a file's bytes through the cache.
import { getBinaryFetch } from '@/services/api'
import { API_ORIGIN, MEDIA_ORIGIN } from '@/services/config'
import { HttpError, NetworkError, getErrorMessage } from '@/services/errors'
import { getConnectionType, isOnline } from '@/services/network'
import { isSocketOpen } from '@/services/socket'
import { sleep } from '@/utils/async'
import { addListener, callEach } from '@/utils/listeners'
import { isMessageCacheDisabled, isMessageCacheEnabled } from '@/data/cache/messageCache'
import { OVER_LIMIT_TEXT, lastPart, type FileStat, type FileStore } from '@/data/files/types'
import {
  addTrackedUsage,
  downloadSession,
  markFileBusy,
  ensureFolder,
  folderLocation,
  getFileStore,
  isCacheMode,
  isDownloadIndexAvailable,
  isInMemory,
  lookupCachedFile,
  noteFileInFolder,
  notifyChange,
  primeCachedFiles,
  rememberCachedFile,
  toCachedFileInfo,
  touchCachedFile,
  writeIndexRow,
  type CachedFile,
  type CachedFileInfo,
} from '@/data/downloads/cacheIndex'
import { cacheFileName, fileKindForMime, stripUrlQuery, type CachedFileKind } from '@/data/downloads/keys'
import { requestMaintenanceOverCap } from '@/data/downloads/maintenance'
import {
  AUTO_DOWNLOAD_IMAGE_MAX_BYTES,
  AUTO_DOWNLOAD_VIDEO_MAX_BYTES,
  DOWNLOAD_RETRY_BASE_MS,
  DOWNLOAD_CEILING_BYTES,
  DOWNLOAD_SIZE_ALLOWANCE_BYTES,
  DOWNLOADS_DIR,
  MAX_ADOPT_BYTES,
  MAX_CONCURRENT_DOWNLOADS,
  MAX_DOWNLOAD_ATTEMPTS,
  getDownloadSettings,
} from '@/data/downloads/settings'

export type DownloadPriority = 'high' | 'low'

export interface DownloadRequest {
  name?: string
  mimeType?: string
  size?: number
  kind?: CachedFileKind
  messageId?: string
  thumbnailUrl?: string
  priority?: DownloadPriority
  /** A tag that `cancelQueuedDownloads` matches. */
  scope?: string
}

export type DownloadStatus = 'queued' | 'downloading' | 'downloaded' | 'failed' | 'none'

export interface DownloadProgress {
  url: string
  status: DownloadStatus
  bytes: number
  contentLength: number
}

export interface DownloadHealth {
  failures: number
  lastError: string | null
  lastFailedUrl: string | null
  indexWriteFailures: number
  indexAvailable: boolean
}

interface QueuedRequest {
  url: string
  key: string
  request: DownloadRequest
  priority: DownloadPriority
  /** The session the request was made in (see downloadSession). */
  session: number
  promise: Promise<CachedFile | null>
  settle(entry: CachedFile | null): void
}

type ProgressListener = (progress: DownloadProgress) => void

const queue = {
  requests: new Map<string, QueuedRequest>(),
  waiting: [] as QueuedRequest[],
  running: 0,
  active: new Map<string, DownloadProgress>(),
  listeners: [] as ProgressListener[],
  failures: 0,
  lastError: null as string | null,
  lastFailedUrl: null as string | null,
  indexWriteFailures: 0,
  indexWriteWarned: false,
  bridgeInstalled: false,
}

// --- progress ----------------------------------------------------------------------

function publish(progress: DownloadProgress): void {
  if (progress.status === 'downloaded' || progress.status === 'failed' || progress.status === 'none') {
    queue.active.delete(progress.url)
  } else {
    queue.active.set(progress.url, progress)
  }
  callEach(queue.listeners, progress, (e) => console.warn('[downloads] progress listener failed', e))
}

export function onDownloadProgress(listener: ProgressListener): () => void {
  return addListener(queue.listeners, listener)
}

export function listActiveDownloads(): DownloadProgress[] {
  return [...queue.active.values()]
}

export function isDownloadActive(url: string): boolean {
  return queue.active.has(stripUrlQuery(url))
}

export function getDownloadHealth(): DownloadHealth {
  return {
    failures: queue.failures,
    lastError: queue.lastError,
    lastFailedUrl: queue.lastFailedUrl,
    indexWriteFailures: queue.indexWriteFailures,
    indexAvailable: !isMessageCacheDisabled(),
  }
}

function installProgressBridge(store: FileStore): void {
  if (queue.bridgeInstalled) return
  try {
    store.onProgress((p) => {
      const key = stripUrlQuery(p.url)
      if (queue.active.has(key))
        publish({ url: key, status: 'downloading', bytes: p.bytes, contentLength: p.contentLength })
    })
    queue.bridgeInstalled = true
  } catch (e) {
    console.warn('[downloads] progress events unavailable', getErrorMessage(e))
  }
}

// --- URLs -------------------------------------------------------------------------

function parsedUrl(url: string): URL | null {
  try {
    return new URL(url)
  } catch {
    return null
  }
}

/** Only http and https are ever fetched into the cache. */
export function isDownloadableUrl(url: string): boolean {
  const u = parsedUrl(url)
  return u !== null && (u.protocol === 'http:' || u.protocol === 'https:')
}

/** The cache holds only files of the service's own origins (API and media). */
export function isServiceUrl(url: string): boolean {
  const u = parsedUrl(url)
  if (!u || !isDownloadableUrl(url)) return false
  const origins = [API_ORIGIN, MEDIA_ORIGIN].map((o) => parsedUrl(o)?.origin)
  return origins.includes(u.origin)
}

// --- the queue ----------------------------------------------------------------------

/** The fields a caller gave (one left undefined does not erase another caller's). */
function definedFields(request: DownloadRequest): DownloadRequest {
  return Object.fromEntries(Object.entries(request).filter(([, v]) => v !== undefined)) as DownloadRequest
}

function queueDownload(url: string, request: DownloadRequest, priority: DownloadPriority): Promise<CachedFile | null> {
  const key = stripUrlQuery(url)
  const existing = queue.requests.get(key)
  if (existing) {
    if (priority === 'high' && existing.priority === 'low') {
      existing.priority = 'high'
      existing.request = { ...existing.request, ...definedFields(request) }
    }
    // Whoever knows the announced size limits the download, whichever caller came first.
    if (existing.request.size === undefined && request.size !== undefined)
      existing.request = { ...existing.request, size: request.size }
    return existing.promise
  }
  let settle!: (entry: CachedFile | null) => void
  const promise = new Promise<CachedFile | null>((resolve) => {
    settle = resolve
  })
  const req: QueuedRequest = { url, key, request, priority, session: downloadSession(), promise, settle }
  queue.requests.set(key, req)
  queue.waiting.push(req)
  publish({ url: key, status: 'queued', bytes: 0, contentLength: 0 })
  pump()
  return promise
}

function takeNext(): QueuedRequest | undefined {
  let i = queue.waiting.findIndex((r) => r.priority === 'high')
  if (i < 0) i = queue.waiting.length > 0 ? 0 : -1
  return i < 0 ? undefined : queue.waiting.splice(i, 1)[0]
}

function pump(): void {
  while (queue.running < MAX_CONCURRENT_DOWNLOADS) {
    const next = takeNext()
    if (!next) return
    queue.running += 1
    void runRequest(next)
  }
}

async function runRequest(req: QueuedRequest): Promise<void> {
  let entry: CachedFile | null = null
  try {
    entry = await attempts(req)
  } catch (e) {
    console.warn('[downloads] download failed', req.url, getErrorMessage(e))
  }
  queue.running -= 1
  queue.requests.delete(req.key)
  const size = entry?.size ?? 0
  publish({ url: req.key, status: entry ? 'downloaded' : 'failed', bytes: size, contentLength: size })
  req.settle(entry)
  pump()
}

function isRetryable(e: unknown): boolean {
  if (e instanceof NetworkError) return true
  return e instanceof HttpError && (e.status === 408 || e.status === 429 || e.status >= 500)
}

async function attempts(req: QueuedRequest): Promise<CachedFile | null> {
  const path = await cachePath(req.key, req.request.name || 'file', req.request.mimeType ?? '')
  // A clear of the cache meanwhile leaves the file being written, and its row, alone.
  const done = markFileBusy(lastPart(path))
  try {
    return await attemptsTo(req, path)
  } finally {
    done()
  }
}

async function attemptsTo(req: QueuedRequest, path: string): Promise<CachedFile | null> {
  for (let n = 1; n <= MAX_DOWNLOAD_ATTEMPTS; n++) {
    if (req.session !== downloadSession()) return null
    // A socket that delivers is proof enough of a connection, whatever the page's
    // network flag says (a machine whose only network is the loopback).
    if (!isOnline() && !isSocketOpen()) {
      console.info('[downloads] offline, skipping download', req.url)
      return null
    }
    try {
      const entry = await downloadOnce(req, path)
      queue.failures = 0
      queue.lastError = null
      queue.lastFailedUrl = null
      return entry
    } catch (e) {
      if (n === MAX_DOWNLOAD_ATTEMPTS || !isRetryable(e)) {
        console.warn('[downloads] download failed', req.url, getErrorMessage(e))
        queue.failures += 1
        const cause = (e as { cause?: unknown }).cause
        queue.lastError = cause !== undefined ? getErrorMessage(cause) : getErrorMessage(e)
        queue.lastFailedUrl = req.url
        return null
      }
      const wait = Math.round(DOWNLOAD_RETRY_BASE_MS * 2 ** (n - 1) * (0.75 + Math.random() * 0.5))
      await sleep(wait)
    }
  }
  return null
}

/** An answer larger than its file may be: stopped, and not tried again. */
export class DownloadTooLargeError extends Error {
  constructor(text: string) {
    super(text)
    this.name = 'DownloadTooLargeError'
  }
}

/** A store failure as a NetworkError or HttpError; the original text is kept as its cause. */
export function normaliseDownloadError(e: unknown): Error {
  if (e instanceof NetworkError || e instanceof HttpError) return e
  const text = getErrorMessage(e)
  if (text.includes(OVER_LIMIT_TEXT)) return new DownloadTooLargeError(text)
  let out: Error
  const status = /\b([45]\d\d)\b/.exec(text)
  if (status) out = new HttpError(Number(status[1]))
  else if (/filenotfound|no such file/i.test(text)) out = new HttpError(404)
  else out = new NetworkError()
  ;(out as { cause?: unknown }).cause = text
  return out
}

/**
 * The page's limit for a file announced with `size` bytes; none without a size
 * (the shell's ceiling holds). A size of 0 is what records carry when they do
 * not know it, so it announces nothing.
 */
function downloadLimit(size: number | undefined): { maxBytes?: number } {
  return typeof size === 'number' && Number.isFinite(size) && size > 0
    ? { maxBytes: Math.floor(size) + DOWNLOAD_SIZE_ALLOWANCE_BYTES }
    : {}
}

async function cachePath(key: string, name: string, mimeType: string): Promise<string> {
  return `${DOWNLOADS_DIR}/${await cacheFileName(key, name, mimeType)}`
}

async function downloadOnce(req: QueuedRequest, path: string): Promise<CachedFile | null> {
  const store = await getFileStore()
  if (store) {
    await ensureFolder(store)
    installProgressBridge(store)
  }
  if (!store) throw new NetworkError()
  try {
    await store.download(req.url, path, downloadLimit(req.request.size))
  } catch (e) {
    await store.remove(path).catch(() => {})
    throw normaliseDownloadError(e)
  }
  if (req.session !== downloadSession()) {
    // The user signed out while this ran: the file is not theirs to keep.
    await store.remove(path).catch(() => {})
    return null
  }
  const stat = await store.stat(path)
  return recordCachedFile(store, req.key, path, stat, req.request, req.session)
}

/** Indexes and remembers a file that is now in the folder. */
async function recordCachedFile(
  store: FileStore,
  key: string,
  path: string,
  stat: FileStat,
  meta: DownloadRequest,
  session: number,
): Promise<CachedFile | null> {
  const fileName = lastPart(path)
  const dir = await folderLocation()
  const uri = dir !== null ? store.fileUri(dir, fileName) : stat.uri
  noteFileInFolder(fileName)
  const now = Date.now()
  const mimeType = meta.mimeType ?? ''
  const entry: CachedFile = {
    url: key,
    path,
    uri,
    localSrc: store.toWebviewSrc(uri),
    name: meta.name || 'file',
    mimeType,
    size: stat.size,
    kind: meta.kind ?? fileKindForMime(mimeType),
    downloadedAt: now,
    lastAccessedAt: now,
  }
  if (meta.messageId !== undefined) entry.messageId = meta.messageId
  if (meta.thumbnailUrl !== undefined) entry.thumbnailUrl = meta.thumbnailUrl
  const indexWasAvailable = isDownloadIndexAvailable()
  const added = await writeIndexRow(entry)
  if (session !== downloadSession()) {
    await store.remove(path).catch(() => {})
    noteFileInFolder(fileName, false)
    return null
  }
  if (added !== null) {
    addTrackedUsage(added)
    queue.indexWriteFailures = 0
  } else if (indexWasAvailable && isMessageCacheEnabled()) {
    queue.indexWriteFailures += 1
    if (!queue.indexWriteWarned) {
      queue.indexWriteWarned = true
      console.warn('[downloads] cache index write failed; usage accounting is degraded', key)
    }
  }
  rememberCachedFile(entry)
  notifyChange(key, entry.localSrc)
  void requestMaintenanceOverCap()
  return entry
}

// --- entry points ---------------------------------------------------------------------

export async function ensureCachedFile(url: string, request: DownloadRequest = {}): Promise<CachedFile | null> {
  if (!url || !isCacheMode()) return null
  const found = await lookupCachedFile(stripUrlQuery(url))
  if (found) return found
  if (!isServiceUrl(url)) {
    // Only the service's own files are cached: a teammate's link to another host is never fetched.
    console.warn('[downloads] refusing a URL outside the service')
    return null
  }
  return queueDownload(url, request, request.priority ?? 'high')
}

export async function getCachedFileSrc(url: string, request: DownloadRequest = {}): Promise<string | null> {
  return (await ensureCachedFile(url, request))?.localSrc ?? null
}

export async function prefetchFile(url: string, request: DownloadRequest = {}): Promise<void> {
  const key = stripUrlQuery(url)
  if (isInMemory(key)) {
    touchCachedFile(key)
    return
  }
  if (!isServiceUrl(url)) return
  await ensureCachedFile(url, { ...request, priority: request.priority ?? 'low' })
}

export async function prefetchFiles(items: readonly ({ url: string } & DownloadRequest)[]): Promise<void> {
  if (!isCacheMode()) return
  await primeCachedFiles(items.map((i) => i.url))
  await Promise.all(
    items
      .filter((i) => i.url && !isInMemory(stripUrlQuery(i.url)) && isServiceUrl(i.url))
      .map(({ url, ...request }) => queueDownload(url, request, request.priority ?? 'low')),
  )
}

export async function autoDownloadFile(
  url: string,
  name: string,
  mimeType: string,
  size?: number | null,
  messageId?: string,
  thumbnailUrl?: string,
  scope?: string,
): Promise<CachedFileInfo | null> {
  if (!isCacheMode() || !url) return null
  const key = stripUrlQuery(url)
  if (isInMemory(key) || queue.requests.has(key)) return null
  const video = mimeType.startsWith('video/')
  if (!video && !mimeType.startsWith('image/')) return null
  if (!isServiceUrl(url)) return null
  if (getConnectionType() === 'cellular' && !(await getDownloadSettings()).autoDownloadOnMobileData) return null
  if (typeof size === 'number' && size > (video ? AUTO_DOWNLOAD_VIDEO_MAX_BYTES : AUTO_DOWNLOAD_IMAGE_MAX_BYTES))
    return null
  const entry = await ensureCachedFile(url, {
    name,
    mimeType,
    size: size ?? undefined,
    messageId,
    thumbnailUrl,
    priority: 'low',
    scope,
  })
  return entry ? toCachedFileInfo(entry) : null
}

/** Drops the waiting low-priority requests of a scope; running and high-priority ones go on. */
export function cancelQueuedDownloads(scope: string): void {
  if (!scope) return
  for (let i = queue.waiting.length - 1; i >= 0; i--) {
    const req = queue.waiting[i]
    if (req.priority !== 'low' || req.request.scope !== scope) continue
    queue.waiting.splice(i, 1)
    queue.requests.delete(req.key)
    req.settle(null)
    publish({ url: req.key, status: 'failed', bytes: 0, contentLength: 0 })
  }
}

export interface AdoptMeta {
  name: string
  mimeType: string
  kind?: CachedFileKind
  messageId?: string
  thumbnailUrl?: string
}

/** Copies a file the user just sent into the cache under its remote URL. */
export async function adoptLocalFile(remoteUrl: string, source: Blob | string, meta: AdoptMeta): Promise<void> {
  if (!remoteUrl || !isCacheMode()) return
  if (typeof source !== 'string' && (source.size === 0 || source.size > MAX_ADOPT_BYTES)) return
  const key = stripUrlQuery(remoteUrl)
  if (await lookupCachedFile(key)) return
  const store = await getFileStore()
  if (!store) return
  const session = downloadSession()
  const path = await cachePath(key, meta.name || 'file', meta.mimeType ?? '')
  const done = markFileBusy(lastPart(path))
  try {
    await ensureFolder(store)
    if (typeof source === 'string') await store.copyInto(source, path)
    else await store.writeBytes(path, new Uint8Array(await source.arrayBuffer()))
    if (session !== downloadSession()) {
      await store.remove(path).catch(() => {})
      return
    }
    await recordCachedFile(store, key, path, await store.stat(path), meta, session)
  } catch (e) {
    await store.remove(path).catch(() => {})
    console.warn('[downloads] could not adopt local file', key, getErrorMessage(e))
  } finally {
    done()
  }
}

/** Reads a response's body; past `limit` bytes it stops (the caller then aborts the request). */
async function readBodyWithin(res: Response, limit: number): Promise<Uint8Array> {
  const tooLarge = () => new DownloadTooLargeError(`download failed: ${OVER_LIMIT_TEXT} ${limit} bytes`)
  const announced = Number(res.headers.get('content-length') ?? NaN)
  if (Number.isFinite(announced) && announced > limit) throw tooLarge()
  if (!res.body) {
    const whole = new Uint8Array(await res.arrayBuffer())
    if (whole.length > limit) throw tooLarge()
    return whole
  }
  const reader = res.body.getReader()
  const parts: Uint8Array[] = []
  let total = 0
  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    total += value.length
    if (total > limit) throw tooLarge()
    parts.push(value)
  }
  const out = new Uint8Array(total)
  let at = 0
  for (const part of parts) {
    out.set(part, at)
    at += part.length
  }
  return out
}

async function plainFetchBytes(url: string, limit: number): Promise<Uint8Array> {
  const stop = new AbortController()
  let res: Response
  try {
    res = await getBinaryFetch()(url, { signal: stop.signal })
  } catch {
    throw new NetworkError()
  }
  try {
    if (!res.ok) throw new HttpError(res.status)
    return await readBodyWithin(res, limit)
  } catch (e) {
    if (e instanceof DownloadTooLargeError || e instanceof HttpError) throw e
    throw new NetworkError()
  } finally {
    // Whatever is left of the body is not fetched.
    stop.abort()
  }
}

/** Refused before any byte is fetched: the URL is not the service's. */
export class DownloadRefusedError extends Error {
  constructor() {
    super('refusing a URL outside the service')
    this.name = 'DownloadRefusedError'
  }
}

/**
 * A file's bytes, through the cache where possible. `size` is what the message
 * or card announces: the cache's download and the plain fetch in its place both
 * stop at it plus the allowance (without it, at the shell's ceiling).
 */
export async function readRemoteFileBytes(
  url: string,
  name: string,
  mimeType: string,
  size?: number | null,
): Promise<Uint8Array> {
  const limit = downloadLimit(size ?? undefined).maxBytes ?? DOWNLOAD_CEILING_BYTES
  if (!isCacheMode()) return plainFetchBytes(url, limit)
  // What the cache will not fetch for its host is not fetched around it either.
  if (!isServiceUrl(url)) throw new DownloadRefusedError()
  const entry = await ensureCachedFile(url, { name, mimeType, size: size ?? undefined, priority: 'high' })
  const store = await getFileStore()
  if (entry && store) return store.readBytes(entry.path)
  return plainFetchBytes(url, limit)
}
