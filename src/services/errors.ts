// Error kinds shared by the REST client, the token refresh and the downloads.

/** A request got no response at all (offline, name resolution, refused connection). */
export class NetworkError extends Error {
  constructor() {
    super('Network request failed')
    this.name = 'NetworkError'
  }
}

/** A download answered with a non-OK status. */
export class HttpError extends Error {
  readonly status: number
  constructor(status: number, message = `download failed: ${status}`) {
    super(message)
    this.name = 'HttpError'
    this.status = status
  }
}

/** An error that carries the HTTP status of the answer that caused it. */
export type StatusError = Error & { status: number }

export function statusError(message: string, status: number): StatusError {
  return Object.assign(new Error(message), { status })
}

/** The message key stores hold for a network failure. */
export const OFFLINE_ERROR_KEY = 'errors.offline'

export function isNetworkError(err: unknown): err is NetworkError {
  return err instanceof NetworkError
}

/** An error's message, a text itself, an object's text `message`; else the empty text. Also what logs show. */
export function getErrorMessage(err: unknown): string {
  if (err instanceof Error) return err.message
  if (typeof err === 'string') return err
  if (err !== null && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') {
    return (err as { message: string }).message
  }
  return ''
}

/**
 * What a screen or a store shows for a failure. A refusal of the service carries
 * its JSON body ({"error": text, "code": text}) as the message: its words are the
 * `error` text, and a body without one gives the empty text so that the screen
 * says what failed in its own words. Any other error shows its message.
 */
export function errorText(err: unknown): string {
  const raw = getErrorMessage(err)
  if (!raw.trimStart().startsWith('{')) return raw
  return parseServerError(raw)?.error ?? ''
}

export function getErrorStatus(err: unknown): number {
  if (err !== null && typeof err === 'object') {
    const status = (err as { status?: unknown }).status
    if (typeof status === 'number') return status
  }
  return 0
}

/** The client's reading of a failure body: {"error": text, "code": text}, or plain text. */
export interface ServerError {
  error?: string
  code?: string
}

export function parseServerError(err: unknown): ServerError | null {
  let raw: string
  if (typeof err === 'string') raw = err
  else if (err !== null && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') {
    raw = (err as { message: string }).message
  } else return null
  const text = raw.trim()
  if (text === '') return null
  if (!text.startsWith('{')) return { error: text }
  try {
    const parsed: unknown = JSON.parse(text)
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return { error: text }
    const out: ServerError = {}
    const { error, code } = parsed as Record<string, unknown>
    if (typeof error === 'string') out.error = error
    if (typeof code === 'string') out.code = code
    return out.error === undefined && out.code === undefined ? { error: text } : out
  } catch {
    return { error: text }
  }
}
