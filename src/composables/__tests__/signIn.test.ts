import { describe, expect, it } from 'vitest'
import { NetworkError, statusError } from '@/services/errors'
import { loginErrorOf, sessionOf } from '../signIn'

describe('the error text of a failed sign-in request', () => {
  it.each([
    ['offline', new NetworkError(), { key: 'errors.offline' }],
    ['known code', statusError('{"error":"bad","code":"invalid_code"}', 401), { key: 'login.errors.invalid_code' }],
    ['deactivated', statusError('{"code":"account_deactivated"}', 403), { key: 'login.errors.account_deactivated' }],
    ['unknown code', statusError('{"error":"Try later","code":"rate_limited"}', 429), { text: 'Try later' }],
    // A code that happens to name another catalogue entry is not looked up.
    ['foreign code', statusError('{"error":"x","code":"../errors.offline"}', 400), { text: 'x' }],
    ['code only', statusError('{"code":"nope"}', 400), { key: 'login.error' }],
    ['plain text', statusError('<b>Bad gateway</b>', 502), { text: '<b>Bad gateway</b>' }],
    ['empty body', statusError('', 500), { key: 'login.error' }],
    ['our own failure', new Error('Invalid JSON response'), { key: 'login.error' }],
    ['not an error', undefined, { key: 'login.error' }],
  ])('%s', (_name, err, expected) => {
    expect(loginErrorOf(err)).toEqual(expected)
  })
})

describe('the session of a verify answer', () => {
  const user = { id: 'u1', display_name: 'A' }
  it.each([
    [
      { token: 't', refresh_token: 'r', user },
      { token: 't', refreshToken: 'r', user },
    ],
    [
      { token: 't', user },
      { token: 't', refreshToken: '', user },
    ],
    [{ token: '', refresh_token: 'r', user }, null],
    [{ refresh_token: 'r', user }, null],
    [{ token: 't', refresh_token: 'r' }, null],
    [{ token: 't', user: {} }, null],
    [{ token: 't', user: [] }, null],
    [null, null],
  ])('%j', (answer, expected) => {
    expect(sessionOf(answer)).toEqual(expected)
  })
})
