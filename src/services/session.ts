// The signed-in session: the access token's expiry test, one shared token
// refresh however many callers ask at once, and the forced end of a session.
import { apiUrl } from '@/services/config'
import { clearStorageKeepingPreferences } from '@/services/displayPreferences'
import { NetworkError } from '@/services/errors'
import { STORAGE_KEYS, getStoredValue, removeStoredValue, setStoredValue } from '@/services/storage'

interface TokenRefreshResult {
  token: string
  refresh_token?: string
}

type SessionEndHandler = () => unknown
type TokenRefreshHandler = (token: string) => unknown

let sessionEndHandler: SessionEndHandler | null = null
let tokenRefreshHandler: TokenRefreshHandler | null = null
let refreshInFlight: Promise<string> | null = null

/** How the page goes back to its root after a forced session end (replaced in tests). */
export const sessionNavigation = {
  reloadToRoot(): void {
    window.location.assign('/')
  },
}

export function setSessionEndHandler(handler: SessionEndHandler): void {
  sessionEndHandler = handler
}

export function setTokenRefreshHandler(handler: TokenRefreshHandler): void {
  tokenRefreshHandler = handler
}

export function getStoredToken(): Promise<string | null> {
  return getStoredValue(STORAGE_KEYS.token)
}

function decodeJwtPayload(token: string): unknown {
  const parts = token.split('.')
  if (parts.length !== 3) return null
  let b64 = parts[1].replace(/-/g, '+').replace(/_/g, '/')
  while (b64.length % 4 !== 0) b64 += '='
  try {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))
    return JSON.parse(new TextDecoder().decode(bytes))
  } catch {
    return null
  }
}

/** True when the token cannot be read or its `exp` lies within skewS seconds. */
export function isTokenExpiring(token: string, skewS = 60): boolean {
  const payload = decodeJwtPayload(token)
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) return true
  const exp = (payload as { exp?: unknown }).exp
  if (typeof exp !== 'number' || !Number.isFinite(exp)) return true
  return exp <= Math.floor(Date.now() / 1000) + skewS
}

/** The shared refresh: one "/auth/refresh" request at a time, its result shared by every caller. */
export function refreshAccessToken(): Promise<string> {
  if (refreshInFlight) return refreshInFlight
  const p = performTokenRefresh()
  refreshInFlight = p
  const forget = () => {
    if (refreshInFlight === p) refreshInFlight = null
  }
  p.then(forget, forget)
  return p
}

async function performTokenRefresh(): Promise<string> {
  const refreshToken = await getStoredValue(STORAGE_KEYS.refreshToken)
  if (!refreshToken) return endSession()

  let res: Response
  try {
    res = await fetch(apiUrl('/auth/refresh'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refresh_token: refreshToken }),
    })
  } catch {
    throw new NetworkError()
  }
  if (res.status === 401 || res.status === 403) return endSession()
  if (!res.ok) throw new Error(`refresh failed: ${res.status}`)

  // An empty or unreadable body is an answer without a token: the session ends.
  let body: unknown = null
  try {
    body = JSON.parse(await res.text())
  } catch {
    // Nothing to read.
  }
  const answer = (body !== null && typeof body === 'object' ? body : {}) as Partial<
    Record<keyof TokenRefreshResult, unknown>
  >
  const token = answer.token
  if (typeof token !== 'string' || token === '') return endSession()

  await setStoredValue(STORAGE_KEYS.token, token)
  if (typeof answer.refresh_token === 'string') await setStoredValue(STORAGE_KEYS.refreshToken, answer.refresh_token)
  try {
    await tokenRefreshHandler?.(token)
  } catch (e) {
    console.error('[session] token refresh handler failed', e)
  }
  return token
}

/** Renews the token when one is stored and it expires within skewS seconds. */
export async function ensureFreshToken(skewS = 120): Promise<void> {
  const token = await getStoredToken()
  if (token && isTokenExpiring(token, skewS)) await refreshAccessToken()
}

let ending: Promise<never> | null = null

/**
 * Ends the session: purge, keep the preferences, remember why, reload at the
 * root. Never resolves. Runs once however many callers meet a refused session
 * at the same moment: later callers share the first one's end.
 */
export function endSession(reason?: string): Promise<never> {
  ending ??= performSessionEnd(reason)
  return ending
}

async function performSessionEnd(reason?: string): Promise<never> {
  try {
    await sessionEndHandler?.()
  } catch (e) {
    console.error('[session] session end handler failed', e)
  }
  try {
    await clearStorageKeepingPreferences()
  } catch (e) {
    console.error('[session] clearing storage failed', e)
  }
  if (reason) {
    try {
      await saveSessionEndReason(reason)
    } catch (e) {
      console.error('[session] saving the session end reason failed', e)
    }
  }
  sessionNavigation.reloadToRoot()
  throw new Error('Unauthorized')
}

/** Test hook: the page loaded again, no session end has run. @internal */
export function resetSessionState(): void {
  ending = null
  refreshInFlight = null
}

export async function saveSessionEndReason(reason: string): Promise<void> {
  await setStoredValue(STORAGE_KEYS.sessionEndReason, reason)
}

/** Reads and removes the reason of the last forced session end. */
export async function takeSessionEndReason(): Promise<'removed' | null> {
  // A page ending its session shows the sign-in screen while it goes away; the
  // reason is for the page loaded after it.
  if (ending) return null
  const reason = await getStoredValue(STORAGE_KEYS.sessionEndReason)
  if (reason === null) return null
  await removeStoredValue(STORAGE_KEYS.sessionEndReason)
  return reason === 'removed' ? 'removed' : null
}
