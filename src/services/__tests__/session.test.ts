import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  endSession,
  isTokenExpiring,
  refreshAccessToken,
  resetSessionState,
  setSessionEndHandler,
  setTokenRefreshHandler,
  takeSessionEndReason,
} from '@/services/session'
import { getStoredValue, setStoredValue } from '@/services/storage'
import { jwt, jwtExpiringIn, sessionPage, stubFetch } from '@/services/__tests__/helpers'

let reload: ReturnType<typeof vi.fn<() => void>>

beforeEach(async () => {
  reload = sessionPage()
  await setStoredValue('token', 'old-access')
  await setStoredValue('refreshToken', 'old-refresh')
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

describe('expiry test', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date('2026-01-01T00:00:00.500Z'))
  })

  it.each([
    ['expires in exactly 60 s', () => jwtExpiringIn(60), true],
    ['expires in 61 s', () => jwtExpiringIn(61), false],
    ['no exp claim', () => jwt({ sub: 'u' }), true],
    ['text exp', () => jwt({ exp: String(Math.floor(Date.now() / 1000) + 3600) }), true],
    ['claims that are an array', () => jwt([1]), true],
    ['two segments', () => 'a.b', true],
    ['garbage payload', () => 'a.!!!.c', true],
  ])('%s: expiring=%s', (_name, token, expected) => {
    expect(isTokenExpiring(token(), 60)).toBe(expected)
  })
})

describe('shared refresh', () => {
  it('sends one request for concurrent callers, stores the pair and tells the handler', async () => {
    const handler = vi.fn()
    setTokenRefreshHandler(handler)
    const { calls } = stubFetch(
      () => new Response(JSON.stringify({ token: 'new-access', refresh_token: 'new-refresh' })),
    )
    const results = await Promise.all([refreshAccessToken(), refreshAccessToken(), refreshAccessToken()])
    expect(results).toEqual(['new-access', 'new-access', 'new-access'])
    expect(calls).toHaveLength(1)
    expect(calls[0].url).toBe('http://localhost:8080/auth/refresh')
    expect(JSON.parse(String(calls[0].init.body))).toEqual({ refresh_token: 'old-refresh' })
    expect(new Headers(calls[0].init.headers).get('Authorization')).toBeNull()
    expect(await getStoredValue('token')).toBe('new-access')
    expect(await getStoredValue('refreshToken')).toBe('new-refresh')
    expect(handler).toHaveBeenCalledWith('new-access')
  })

  it('keeps the old refresh token when the answer has none', async () => {
    stubFetch(() => new Response(JSON.stringify({ token: 'new-access' })))
    await refreshAccessToken()
    expect(await getStoredValue('refreshToken')).toBe('old-refresh')
  })

  it.each([
    ['a 500', () => new Response('boom', { status: 500 }), 'refresh failed: 500'],
    ['no response', () => Promise.reject(new TypeError('fetch failed')), 'Network request failed'],
  ])('%s leaves the session in place', async (_name, answer, message) => {
    stubFetch(answer as () => Response)
    await expect(refreshAccessToken()).rejects.toThrow(message)
    expect(await getStoredValue('token')).toBe('old-access')
    expect(await getStoredValue('refreshToken')).toBe('old-refresh')
    expect(reload).not.toHaveBeenCalled()
  })

  it.each([
    ['401', () => new Response('', { status: 401 })],
    ['403', () => new Response('', { status: 403 })],
    ['an empty token', () => new Response(JSON.stringify({ token: '' }))],
    ['a 2xx with an empty body', () => new Response('')],
    ['a 2xx that is not JSON', () => new Response('<html>login</html>')],
  ])('%s ends the session', async (_name, answer) => {
    const purge = vi.fn()
    setSessionEndHandler(purge)
    stubFetch(answer)
    await expect(refreshAccessToken()).rejects.toThrow('Unauthorized')
    expect(purge).toHaveBeenCalledTimes(1)
    expect(await getStoredValue('token')).toBeNull()
    expect(reload).toHaveBeenCalledTimes(1)
  })
})

describe('session end', () => {
  it('keeps preferences, wipes the rest, and remembers "removed" once', async () => {
    await setStoredValue('theme', 'light')
    await setStoredValue('notifications_enabled', 'false')
    await setStoredValue('orvendal_queue_v3:t1', '[]')
    setSessionEndHandler(() => {
      throw new Error('purge broke')
    })
    await expect(endSession('removed')).rejects.toThrow('Unauthorized')
    expect(await getStoredValue('theme')).toBe('light')
    expect(await getStoredValue('notifications_enabled')).toBe('false')
    expect(await getStoredValue('orvendal_queue_v3:t1')).toBeNull()
    expect(await getStoredValue('token')).toBeNull()
    expect(reload).toHaveBeenCalledTimes(1)
    // The ending page's own sign-in screen leaves the reason for the next page.
    expect(await takeSessionEndReason()).toBeNull()
    resetSessionState()
    expect(await takeSessionEndReason()).toBe('removed')
    expect(await takeSessionEndReason()).toBeNull()
  })

  it('stores no reason when none is given', async () => {
    await expect(endSession()).rejects.toThrow('Unauthorized')
    expect(await takeSessionEndReason()).toBeNull()
  })
})
