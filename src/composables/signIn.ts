// The sign-in screen's pure parts: its steps, the answer of a verify call as a
// session, and the one error text a failed request shows.
import type { SessionUser } from '@/services/authApi'
import { OFFLINE_ERROR_KEY, getErrorStatus, isNetworkError, parseServerError } from '@/services/errors'
import { isObject } from '@/types/guards'

export type LoginStep = 'phone' | 'setup' | 'backup_codes' | 'totp'

export const LOGIN_BACK_TARGETS: Readonly<Record<LoginStep, LoginStep | null>> = {
  phone: null,
  setup: 'phone',
  backup_codes: 'setup',
  totp: 'phone',
}

/** The pause before each sign-in request; the screen shows itself busy meanwhile. */
export const SIGN_IN_REQUEST_DELAY_MS = 350

/** What the screen shows: a message key, or the service's own words as plain text. */
export type LoginError = { key: string } | { text: string }

/** The service's error codes that have a text of their own. Any other code is not looked up. */
export const LOGIN_ERROR_CODES = [
  'sign_in_failed',
  'account_deactivated',
  'invalid_code',
  'setup_required',
  'use_authenticator',
] as const

function isKnownCode(code: string): boolean {
  return (LOGIN_ERROR_CODES as readonly string[]).includes(code)
}

/** Only an answer of the service (it has a status) carries the service's words; other failures are ours. */
export function loginErrorOf(err: unknown): LoginError {
  if (isNetworkError(err)) return { key: OFFLINE_ERROR_KEY }
  const server = getErrorStatus(err) > 0 ? parseServerError(err) : null
  if (server?.code && isKnownCode(server.code)) return { key: `login.errors.${server.code}` }
  if (server?.error) return { text: server.error }
  return { key: 'login.error' }
}

export interface SignInSession {
  token: string
  refreshToken: string
  user: SessionUser
}

/**
 * The session a verify answer carries, or null. Without a token or a user there
 * is no session, and keeping an empty one would pass for signed in: it is a
 * failed sign-in instead.
 */
export function sessionOf(answer: unknown): SignInSession | null {
  const a = isObject(answer) ? answer : {}
  const token = typeof a.token === 'string' ? a.token : ''
  const refreshToken = typeof a.refresh_token === 'string' ? a.refresh_token : ''
  if (!token || !isObject(a.user) || typeof a.user.id !== 'string' || a.user.id === '') {
    return null
  }
  return { token, refreshToken, user: a.user as unknown as SessionUser }
}

/**
 * The development and test builds take the code the service hands out with
 * /auth/otp and skip the authenticator; a release build always asks for it.
 */
export function acceptsDebugCode(): boolean {
  return import.meta.env.DEV || import.meta.env.MODE === 'test'
}
