import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { apiDelete, apiGet, apiPath, apiPost, apiPostRaw, appendQuery, encodePathSegment } from '@/services/api'
import { errorText, getErrorMessage, getErrorStatus, isNetworkError, parseServerError } from '@/services/errors'
import { requestLoginOtp, verifyLoginOtp, verifyLoginTotp } from '@/services/authApi'
import { setSessionEndHandler } from '@/services/session'
import { setStoredValue } from '@/services/storage'
import { json, sessionPage, stubFetch } from '@/services/__tests__/helpers'

let reload: ReturnType<typeof vi.fn<() => void>>

beforeEach(async () => {
  reload = sessionPage()
})
afterEach(() => vi.unstubAllGlobals())

function auth(init: RequestInit): string | null {
  return new Headers(init.headers).get('Authorization')
}

describe('answers', () => {
  it.each([
    ['204', () => new Response(null, { status: 204 })],
    ['200 with an empty body', () => new Response('', { status: 200 })],
  ])('%s resolves with null', async (_name, answer) => {
    stubFetch(answer)
    expect(await apiGet('/x')).toBeNull()
  })

  it('rejects a 2xx body that is not JSON with its size and a collapsed excerpt', async () => {
    stubFetch(() => new Response('<html>\n  oops'))
    await expect(apiGet('/x')).rejects.toThrow('Invalid JSON response (status 200, 13B): <html> oops')
  })

  it('throws the body text and status of a failure', async () => {
    stubFetch(() => new Response('{"error":"nope","code":"call_full"}', { status: 409 }))
    const err = await apiPost('/calls', { a: 1 }).catch((e: unknown) => e)
    expect(getErrorStatus(err)).toBe(409)
    expect(parseServerError(err)).toEqual({ error: 'nope', code: 'call_full' })
    expect(getErrorMessage(err)).toBe('{"error":"nope","code":"call_full"}')
  })

  it.each([
    ['a refusal: its words', '{"error":"You may not post here","code":"refused"}', 'You may not post here'],
    ['a code alone: nothing, so the screen says it', '{"code":"refused"}', ''],
    ['plain text as it stands', 'Bad gateway', 'Bad gateway'],
    ['a body that only looks like JSON', '{broken', '{broken'],
  ])('what a screen shows for a failure: %s', async (_name, body, text) => {
    stubFetch(() => new Response(body, { status: 403 }))
    const err = await apiDelete('/x').catch((e: unknown) => e)
    expect(errorText(err)).toBe(text)
    expect(getErrorMessage(err)).toBe(body)
  })

  it.each([
    ['an error', new Error('boom'), 'boom'],
    ['a text', 'plain', 'plain'],
    ['an object with a text message', { message: 'obj' }, 'obj'],
    ['an object without one', { message: 3 }, ''],
    ['nothing', null, ''],
  ])('getErrorMessage of %s', (_name, err, text) => {
    expect(getErrorMessage(err)).toBe(text)
  })

  it('turns a missing response into a NetworkError', async () => {
    stubFetch(() => Promise.reject(new TypeError('Failed to fetch')))
    const err = await apiGet('/x').catch((e: unknown) => e)
    expect(isNetworkError(err)).toBe(true)
  })
})

describe('requests', () => {
  it('sends no Authorization header without a stored token, signed-in user or not', async () => {
    const { calls } = stubFetch(() => json({}))
    await apiGet('/x')
    await setStoredValue('user', JSON.stringify({ id: 'u1' }))
    await apiGet('/y')
    expect(calls.map((c) => [c.url, auth(c.init)])).toEqual([
      ['http://localhost:8080/x', null],
      ['http://localhost:8080/y', null],
    ])
  })

  it('sends the bearer, JSON bodies (DELETE too) and raw bodies unchanged', async () => {
    await setStoredValue('token', 'tok')
    const { calls } = stubFetch(() => json({ ok: true }))
    await apiDelete('/devices', { token: 'p' })
    const form = new FormData()
    form.append('f', 'v')
    await apiPostRaw('/upload', form)
    expect(auth(calls[0].init)).toBe('Bearer tok')
    expect(calls[0].init.method).toBe('DELETE')
    expect(calls[0].init.body).toBe('{"token":"p"}')
    expect(new Headers(calls[0].init.headers).get('Content-Type')).toBe('application/json')
    expect(calls[1].init.body).toBe(form)
    expect(new Headers(calls[1].init.headers).get('Content-Type')).toBeNull()
  })

  it('sends the device with an OTP verification and does not refresh on a 401 from /auth', async () => {
    const { calls } = stubFetch(() => new Response('{"error":"bad","code":"invalid_code"}', { status: 401 }))
    const err = await verifyLoginOtp('+100', '123456').catch((e: unknown) => e)
    expect(getErrorStatus(err)).toBe(401)
    expect(calls).toHaveLength(1)
    const body = JSON.parse(String(calls[0].init.body))
    expect(body).toMatchObject({ phone: '+100', otp: '123456', device: { platform: 'web' } })
    expect(reload).not.toHaveBeenCalled()
  })

  it('posts the phone for an OTP; an empty answer means no debug code', async () => {
    const { calls } = stubFetch(() => json({ debug_code: '111111' }))
    expect(await requestLoginOtp('+1')).toEqual({ debug_code: '111111' })
    expect(calls[0].url).toBe('http://localhost:8080/auth/otp')
    stubFetch(() => new Response(null, { status: 204 }))
    expect(await requestLoginOtp('+1')).toEqual({})
  })

  it.each<[string, () => Response]>([
    ['an empty body', () => new Response('', { status: 200 })],
    ['no content', () => new Response(null, { status: 204 })],
    ['an answer without a token', () => json({ user: { id: 'u1' } })],
  ])('a sign-in answered with %s rejects instead of giving a session', async (_name, answer) => {
    stubFetch(answer)
    await expect(verifyLoginOtp('+1', '123456')).rejects.toThrow(/\/auth\/verify/)
    await expect(verifyLoginTotp('u1', '123456')).rejects.toThrow(/\/auth\/verify_totp/)
  })
})

describe('expired token', () => {
  beforeEach(async () => {
    await setStoredValue('token', 'expired')
    await setStoredValue('refreshToken', 'r1')
  })

  it('three requests that meet 401 together share one refresh and each repeat once', async () => {
    const { calls } = stubFetch((url, init) => {
      if (url.endsWith('/auth/refresh')) return json({ token: 'fresh' })
      return auth(init) === 'Bearer fresh' ? json({ url }) : new Response('expired', { status: 401 })
    })
    const results = await Promise.all([apiGet('/a'), apiGet('/b'), apiGet('/c')])
    expect(results.map((r) => (r as { url: string }).url.slice(-2))).toEqual(['/a', '/b', '/c'])
    expect(calls.filter((c) => c.url.endsWith('/auth/refresh'))).toHaveLength(1)
    expect(calls).toHaveLength(7)
  })

  it('repeats that meet 401 again end the session once, however many there are', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const purge = vi.fn()
    setSessionEndHandler(purge)
    const wipe = vi.spyOn(localStorage, 'clear')
    stubFetch((url) => (url.endsWith('/auth/refresh') ? json({ token: 'fresh' }) : new Response('', { status: 401 })))
    const results = await Promise.allSettled([apiGet('/a'), apiGet('/b'), apiGet('/c')])
    expect(results.map((r) => r.status === 'rejected' && (r.reason as Error).message)).toEqual([
      'Unauthorized',
      'Unauthorized',
      'Unauthorized',
    ])
    expect(purge).toHaveBeenCalledTimes(1)
    expect(wipe).toHaveBeenCalledTimes(1)
    expect(reload).toHaveBeenCalledTimes(1)
  })

  it('a failing refresh rejects the caller with its error', async () => {
    stubFetch((url) =>
      url.endsWith('/auth/refresh') ? new Response('', { status: 500 }) : new Response('', { status: 401 }),
    )
    await expect(apiGet('/a')).rejects.toThrow('refresh failed: 500')
  })
})

describe('paths and queries', () => {
  it('appends only present entries in form encoding', () => {
    expect(appendQuery('/x', { a: 1, b: null, c: undefined, d: 'p q' })).toBe('/x?a=1&d=p+q')
    expect(appendQuery('/x', { b: null, c: undefined })).toBe('/x')
  })

  it('encodes every id as one segment and refuses an empty one', () => {
    expect(apiPath`/channels/${'a/../b?c'}/messages/${42}`).toBe('/channels/a%2F..%2Fb%3Fc/messages/42')
    expect(() => apiPath`/channels/${''}/messages`).toThrow('empty id')
    expect(() => encodePathSegment('')).toThrow()
  })

  it.each([
    ['{"error":"nope","code":"call_full"}', { error: 'nope', code: 'call_full' }],
    ['{"other":1}', { error: '{"other":1}' }],
    ['[1,2]', { error: '[1,2]' }],
    ['{broken', { error: '{broken' }],
    ['  plain  ', { error: 'plain' }],
    ['   ', null],
    [42, null],
  ])('parseServerError(%j)', (input, expected) => {
    expect(parseServerError(input)).toEqual(expected)
  })
})
