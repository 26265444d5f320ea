// Sending files to the service's upload endpoints with progress: one multipart
// request, or an upload session that takes the file in chunks with retries. Every
// request carries the bearer token and recovers once from an expired one.
import { sleep } from '@/utils/async'
import { apiDelete, apiPost, encodePathSegment, getBinaryFetch } from '@/services/api'
import { apiUrl } from '@/services/config'
import { NetworkError } from '@/services/errors'
import { getStoredToken, refreshAccessToken } from '@/services/session'
import { readNativeFile } from '@/utils/binary'

export interface UploadSession {
  session_id: string
  /** Bytes per chunk, chosen by the service. */
  chunk_size: number
}

export interface UploadedFile {
  url: string
  name: string
  size: number
  mime_type: string
}

/** What a native file's session is created with. */
export interface UploadFileDescription {
  file_name: string
  mime_type: string
  total_size: number
}

export type PercentCallback = (percent: number) => void

export class UploadHttpError extends Error {
  readonly status: number
  constructor(status: number, text: string) {
    super(text === '' ? `Upload failed: ${status}` : text)
    this.name = 'UploadHttpError'
    this.status = status
  }
}

export const CHUNK_ATTEMPTS = 3
/** Waits after the first and the second failed attempt of a chunk. */
export const CHUNK_RETRY_WAITS_MS = [1000, 2000] as const
const SIMULATED_TICK_MS = 200
const SIMULATED_SPAN_MS = 30000
const SIMULATED_CEILING = 95

export function uploadPath(teamId: string, suffix: string): string {
  return `/teams/${encodePathSegment(teamId)}/upload${suffix}`
}

function sessionPath(teamId: string, sessionId: string, suffix = ''): string {
  return uploadPath(teamId, `/sessions/${encodePathSegment(sessionId)}${suffix}`)
}

/** Runs a request with the stored bearer token; one refresh and one repeat on a 401. */
export async function withUploadAuth<T>(request: (headers: Record<string, string>) => Promise<T>): Promise<T> {
  const token = await getStoredToken()
  try {
    return await request(token ? { Authorization: `Bearer ${token}` } : {})
  } catch (e) {
    if (!(e instanceof UploadHttpError) || e.status !== 401) throw e
  }
  const fresh = await refreshAccessToken()
  return request({ Authorization: `Bearer ${fresh}` })
}

const easeOut = (f: number) => 1 - (1 - Math.min(1, f)) ** 3

/**
 * Passes on only values above the last one passed: a request that is repeated
 * (a chunk retried, a 401 answered with a fresh token) starts its own progress
 * from 0 again, and the bar must not move back with it.
 */
function risingOnly(onPercent: PercentCallback | undefined): PercentCallback | undefined {
  if (!onPercent) return undefined
  let last = -Infinity
  return (percent) => {
    if (percent <= last) return
    last = percent
    onPercent(percent)
  }
}

/** Reports whole, rising percentages; real progress and an ease-out simulation both feed it. */
function trackProgress(onPercent: PercentCallback | undefined): { real(percent: number): void; stop(): void } {
  let last = 0
  const offer = (value: number) => {
    const v = Math.round(value)
    if (v > last) {
      last = v
      onPercent?.(v)
    }
  }
  const started = Date.now()
  const timer = setInterval(() => {
    offer(SIMULATED_CEILING * easeOut((Date.now() - started) / SIMULATED_SPAN_MS))
    if (last >= SIMULATED_CEILING) clearInterval(timer)
  }, SIMULATED_TICK_MS)
  return { real: offer, stop: () => clearInterval(timer) }
}

interface XhrRequest {
  method: string
  url: string
  body: XMLHttpRequestBodyInit
  headers: Record<string, string>
  onPercent?: PercentCallback
  signal?: AbortSignal
}

/** One request over XMLHttpRequest (the only way to see upload progress); resolves with the request. */
function sendWithProgress(req: XhrRequest): Promise<XMLHttpRequest> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest()
    xhr.open(req.method, req.url)
    for (const [name, value] of Object.entries(req.headers)) xhr.setRequestHeader(name, value)
    const progress = trackProgress(req.onPercent)
    let cancelledByCaller = false
    const onAbortSignal = () => {
      cancelledByCaller = true
      xhr.abort()
    }
    const done = () => {
      progress.stop()
      req.signal?.removeEventListener('abort', onAbortSignal)
    }
    xhr.upload.onprogress = (e) => {
      if (e.lengthComputable && e.total > 0) progress.real((e.loaded / e.total) * 100)
    }
    xhr.onload = () => {
      done()
      if (xhr.status >= 200 && xhr.status < 300) resolve(xhr)
      else reject(new UploadHttpError(xhr.status, xhr.responseText ?? ''))
    }
    xhr.onerror = () => {
      done()
      reject(new NetworkError())
    }
    xhr.onabort = () => {
      done()
      reject(new Error(cancelledByCaller ? 'Upload cancelled' : 'Upload aborted'))
    }
    if (req.signal?.aborted) {
      done()
      reject(new Error('Upload cancelled'))
      return
    }
    req.signal?.addEventListener('abort', onAbortSignal)
    xhr.send(req.body)
  })
}

/** POSTs a multipart form with progress; the parsed JSON reply, or null when it is empty. Always ends at 100. */
export async function postMultipartWithProgress<T = unknown>(
  path: string,
  form: FormData,
  onPercent?: PercentCallback,
  signal?: AbortSignal,
): Promise<T | null> {
  const report = risingOnly(onPercent)
  try {
    const xhr = await withUploadAuth((headers) =>
      sendWithProgress({ method: 'POST', url: apiUrl(path), body: form, headers, onPercent: report, signal }),
    )
    const text = xhr.responseText ?? ''
    if (text === '') return null
    try {
      return JSON.parse(text) as T
    } catch {
      throw new Error('Invalid JSON response')
    }
  } finally {
    report?.(100)
  }
}

export async function createUploadSession(teamId: string, file: File | UploadFileDescription): Promise<UploadSession> {
  const body =
    typeof File !== 'undefined' && file instanceof File
      ? { file_name: file.name, mime_type: file.type || 'application/octet-stream', total_size: file.size }
      : file
  const session = await apiPost<UploadSession>(uploadPath(teamId, '/sessions'), body)
  if (!session) throw new Error('Upload session was not created')
  return session
}

export async function completeUploadSession(teamId: string, sessionId: string): Promise<UploadedFile> {
  const file = await apiPost<UploadedFile>(sessionPath(teamId, sessionId, '/complete'))
  if (!file) throw new Error('Upload session completed without a file')
  return file
}

export async function cancelUploadSession(teamId: string, sessionId: string): Promise<void> {
  await apiDelete(sessionPath(teamId, sessionId))
}

export async function readBlobBytes(blob: Blob): Promise<Uint8Array> {
  if (blob.size === 0) throw new Error('Cannot upload empty chunk')
  try {
    return new Uint8Array(await blob.arrayBuffer())
  } catch (e) {
    throw new Error('Failed to read chunk', { cause: e })
  }
}

interface ChunkJob {
  teamId: string
  sessionId: string
  chunkSize: number
  onPercent?: PercentCallback
  signal?: AbortSignal
}

/** Sends chunk i (bytes start..end) once; reports the request's own progress when it can. */
type ChunkSender = (index: number, start: number, end: number, headers: Record<string, string>) => Promise<void>

async function cancelAndFail(plan: ChunkJob, cause?: unknown): Promise<never> {
  await cancelUploadSession(plan.teamId, plan.sessionId)
  throw new Error('Upload cancelled', cause === undefined ? undefined : { cause })
}

/**
 * The chunk loop shared by Blob and native uploads: abort checks before every
 * chunk and attempt, three attempts per chunk with waits of 1 s and 2 s, and the
 * percentage after each chunk.
 */
async function sendChunks(plan: ChunkJob, total: number, send: ChunkSender): Promise<void> {
  // A session that names no usable chunk size would send nothing (or empty
  // chunks without end) and still report success.
  if (!(Number.isFinite(plan.chunkSize) && plan.chunkSize > 0)) throw new Error('Cannot upload empty chunk')
  const count = Math.ceil(total / plan.chunkSize)
  for (let i = 0; i < count; i++) {
    if (plan.signal?.aborted) await cancelAndFail(plan)
    const start = i * plan.chunkSize
    const end = Math.min(start + plan.chunkSize, total)
    for (let attempt = 1; ; attempt++) {
      if (plan.signal?.aborted) await cancelAndFail(plan)
      try {
        await withUploadAuth((headers) => send(i, start, end, headers))
        break
      } catch (e) {
        if (plan.signal?.aborted) await cancelAndFail(plan, e)
        if (attempt >= CHUNK_ATTEMPTS) throw e
        await sleep(CHUNK_RETRY_WAITS_MS[attempt - 1])
      }
    }
    plan.onPercent?.(Math.round((end / total) * 100))
  }
}

/** Sends a Blob's chunks to an upload session. */
export async function uploadChunks(
  teamId: string,
  sessionId: string,
  blob: Blob,
  chunkSize: number,
  onPercent?: PercentCallback,
  signal?: AbortSignal,
): Promise<void> {
  const total = blob.size
  const report = risingOnly(onPercent)
  await sendChunks(
    { teamId, sessionId, chunkSize, onPercent: report, signal },
    total,
    async (i, start, end, headers) => {
      const bytes = await readBlobBytes(blob.slice(start, end))
      const length = end - start
      await sendWithProgress({
        method: 'POST',
        url: apiUrl(sessionPath(teamId, sessionId, `/chunks/${i}`)),
        body: bytes as Uint8Array<ArrayBuffer>,
        headers,
        signal,
        onPercent: (p) => report?.(Math.round(((start + (p / 100) * length) / total) * 100)),
      })
    },
  )
}

/** Sends a mobile file's chunks to an upload session, read by its native path. */
export async function uploadNativeFileChunks(
  teamId: string,
  sessionId: string,
  nativePath: string,
  expectedSize: number,
  chunkSize: number,
  onPercent?: PercentCallback,
  signal?: AbortSignal,
  read: (path: string, mimeType: string) => Promise<Blob> = readNativeFile,
): Promise<void> {
  const blob = await read(nativePath, 'application/octet-stream')
  if (!expectedSize || blob.size === 0) {
    throw new Error(`native upload has no bytes to send (${blob.size}/${expectedSize ?? 0})`)
  }
  if (blob.size !== expectedSize) {
    console.warn('[upload] native file size mismatch', { path: nativePath, expected: expectedSize, actual: blob.size })
  }
  const total = Math.min(blob.size, expectedSize)
  const fetchFn = getBinaryFetch()
  await sendChunks({ teamId, sessionId, chunkSize, onPercent, signal }, total, async (i, start, end, headers) => {
    let res: Response
    try {
      res = await fetchFn(apiUrl(sessionPath(teamId, sessionId, `/chunks/${i}`)), {
        method: 'POST',
        body: blob.slice(start, end),
        headers,
        signal,
      })
    } catch {
      throw new NetworkError()
    }
    if (!res.ok) {
      const text = await res.text().catch(() => '')
      throw new UploadHttpError(res.status, text === '' ? `chunk ${i} failed: ${res.status}` : text)
    }
  })
}

export interface ProgressCreep {
  update(percent: number): void
  finish(): void
}

export const CREEP_TICK_MS = 80
const CREEP_BYTES_PER_SECOND = 300000

/** A progress bar that keeps moving from `start` towards 95 while the real progress lags, and ends at 100. */
export function startProgressCreep(totalBytes: number, start: number, onPercent: PercentCallback): ProgressCreep {
  const duration = Math.min(60000, Math.max(2000, (totalBytes / CREEP_BYTES_PER_SECOND) * 1000))
  let value = start
  let finished = false
  const offer = (v: number) => {
    if (finished) return
    const clamped = Math.min(SIMULATED_CEILING, Math.max(start, v))
    if (clamped > value) {
      value = clamped
      onPercent(value)
    }
  }
  const began = Date.now()
  const timer = setInterval(() => {
    offer(start + (SIMULATED_CEILING - start) * easeOut((Date.now() - began) / duration))
  }, CREEP_TICK_MS)
  return {
    update: (r) => offer(start + (r * (SIMULATED_CEILING - start)) / 100),
    finish() {
      if (finished) return
      finished = true
      clearInterval(timer)
      onPercent(100)
    },
  }
}
