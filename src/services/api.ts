// The one way the front end calls the service's REST API: bearer token, JSON
// bodies, one shared token refresh on an expired-token answer, and errors that
// carry the HTTP status and the server's body.
import { apiUrl } from '@/services/config'
import { NetworkError, statusError } from '@/services/errors'
import { endSession, getStoredToken, refreshAccessToken } from '@/services/session'

export interface ApiRequestInit {
  method: string
  body?: BodyInit | null
  headers?: Record<string, string>
}

type FetchFn = typeof fetch

declare global {
  interface Window {
    /** The mobile runtime's untouched web-view fetch, when it patched the page's one. */
    CapacitorWebFetch?: FetchFn
  }
}

/** The fetch for form-data, blob and raw download bodies. */
export function getBinaryFetch(): FetchFn {
  if (typeof window !== 'undefined' && typeof window.CapacitorWebFetch === 'function') return window.CapacitorWebFetch
  return (input, init) => fetch(input, init)
}

function isRawBody(body: unknown): boolean {
  return (
    (typeof FormData !== 'undefined' && body instanceof FormData) ||
    (typeof Blob !== 'undefined' && body instanceof Blob)
  )
}

/**
 * One path segment from an id. Ids are percent-encoded so that "../" or "?" in
 * one cannot change which resource a request reaches; an empty id would make a
 * shorter path that names a different resource, so it is refused.
 */
export function encodePathSegment(id: string | number): string {
  const text = String(id)
  if (text === '') throw new Error('empty id in a request path')
  return encodeURIComponent(text)
}

/** Tagged template for REST paths: every interpolated value becomes one encoded segment. */
export function apiPath(strings: TemplateStringsArray, ...ids: (string | number)[]): string {
  return strings.reduce((out, part, i) => out + part + (i < ids.length ? encodePathSegment(ids[i]) : ''), '')
}

/** Adds the entries that are neither null nor undefined as a form-encoded query. */
export function appendQuery(path: string, params: Record<string, unknown>): string {
  const query = new URLSearchParams()
  for (const [name, value] of Object.entries(params)) {
    if (value !== null && value !== undefined) query.append(name, String(value))
  }
  const text = query.toString()
  return text === '' ? path : `${path}?${text}`
}

export async function parseApiResponse<T>(res: Response): Promise<T | null> {
  if (res.status === 204) return null
  const text = await res.text()
  if (text === '') return null
  try {
    return JSON.parse(text) as T
  } catch {
    const excerpt = text.slice(0, 40).replace(/\s+/g, ' ')
    throw new Error(`Invalid JSON response (status ${res.status}, ${text.length}B): ${excerpt}`)
  }
}

export async function apiRequest<T = unknown>(path: string, init: ApiRequestInit, token?: string): Promise<T | null> {
  const bearer = token ?? (await getStoredToken())
  const headers: Record<string, string> = {}
  if (bearer) headers.Authorization = `Bearer ${bearer}`
  Object.assign(headers, init.headers)
  const raw = init.body !== undefined && init.body !== null && isRawBody(init.body)
  if (init.body !== undefined && init.body !== null && !raw) headers['Content-Type'] = 'application/json'

  const send = raw ? getBinaryFetch() : (input: string, req: RequestInit) => fetch(input, req)
  let res: Response
  try {
    res = await send(apiUrl(path), { method: init.method, headers, body: init.body })
  } catch {
    throw new NetworkError()
  }

  if (res.status === 401 && !path.startsWith('/auth')) {
    if (token === undefined) {
      const fresh = await refreshAccessToken()
      return apiRequest<T>(path, init, fresh)
    }
    return endSession()
  }
  if (!res.ok) {
    let text = ''
    try {
      text = await res.text()
    } catch {
      // The status alone still tells the caller what happened.
    }
    throw statusError(text, res.status)
  }
  return parseApiResponse<T>(res)
}

function withBody(method: string, body: unknown): ApiRequestInit {
  return body === undefined ? { method } : { method, body: JSON.stringify(body) }
}

export function apiGet<T = unknown>(path: string): Promise<T | null> {
  return apiRequest<T>(path, { method: 'GET' })
}
export function apiPost<T = unknown>(path: string, body?: unknown): Promise<T | null> {
  return apiRequest<T>(path, withBody('POST', body))
}
export function apiPut<T = unknown>(path: string, body?: unknown): Promise<T | null> {
  return apiRequest<T>(path, withBody('PUT', body))
}
export function apiPatch<T = unknown>(path: string, body?: unknown): Promise<T | null> {
  return apiRequest<T>(path, withBody('PATCH', body))
}
export function apiDelete<T = unknown>(path: string, body?: unknown): Promise<T | null> {
  return apiRequest<T>(path, withBody('DELETE', body))
}
export function apiPostRaw<T = unknown>(path: string, body: FormData | Blob): Promise<T | null> {
  return apiRequest<T>(path, { method: 'POST', body })
}
