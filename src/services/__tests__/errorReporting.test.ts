// Which errors are reported, and what of the user a report still carries.
import { Capacitor } from '@capacitor/core'
import type { ErrorEvent } from '@sentry/browser'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import type { ScreenStack } from '@/services/errorReporting'
import {
  beforeSendReport,
  installScreenTracking,
  maskPersonalText,
  setErrorReportUser,
  shouldReportError,
} from '../errorReporting'
import { HttpError, NetworkError, statusError } from '../errors'

// The mobile runtime's analytics plugin, as the runtime would hand it over.
const analytics = vi.hoisted(() => {
  const calls: string[] = []
  const plugin = {
    setUserId: vi.fn(async ({ userId }: { userId: string }) => void calls.push(`user ${userId}`)),
    setCurrentScreen: vi.fn(async ({ screenName }: { screenName: string }) => void calls.push(screenName)),
  }
  return { calls, plugin }
})
vi.mock('@capacitor/core', async (original) => {
  const real = await original<typeof import('@capacitor/core')>()
  return {
    ...real,
    registerPlugin: (name: string, impl?: Parameters<typeof real.registerPlugin>[1]) =>
      name === 'Analytics' ? analytics.plugin : real.registerPlugin(name, impl),
  }
})

describe('shouldReportError', () => {
  it.each<[string, unknown, boolean]>([
    ['a network failure', new NetworkError(), false],
    ['401', statusError('unauthorised', 401), false],
    ['403', statusError('forbidden', 403), false],
    ['404 from a download', new HttpError(404), false],
    ['409', statusError('conflict', 409), true],
    ['500', statusError('broken', 500), true],
    ['a plain error', new TypeError('x is undefined'), true],
    ['a thrown text', 'boom', true],
  ])('%s: %s', (_, error, reported) => {
    expect(shouldReportError(error)).toBe(reported)
    const sent = beforeSendReport({ type: undefined, exception: { values: [] } } as ErrorEvent, {
      originalException: error,
    })
    expect(sent !== null).toBe(reported)
  })
})

describe('what a report carries', () => {
  it('the error, its tag and the user id; no request, extra data, breadcrumbs, phone, token or secret', () => {
    const jwt = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1X293bmVyIn0.c2lnbmF0dXJl'
    const event = {
      type: undefined,
      message: 'sign-in of +855 12 345 678 failed',
      exception: {
        values: [
          {
            type: 'Error',
            value: `refused ${jwt} for otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&issuer=o and JBSWY3DPEHPK3PXPJBSW`,
            stacktrace: { frames: [{ filename: 'http://127.0.0.1/assets/a.js?token=abc', vars: { text: 'hi' } }] },
          },
        ],
      },
      tags: { context: 'vue' },
      user: { id: 'u_owner', username: 'Dara', phone: '+85512345678', ip_address: '127.0.0.1' },
      request: { url: 'http://127.0.0.1/chats/c1?message=m1', headers: { Authorization: `Bearer ${jwt}` } },
      extra: { draft: 'my message text' },
      breadcrumbs: [{ message: 'clicked' }],
    } as unknown as ErrorEvent
    const sent = beforeSendReport(event, { originalException: new Error('x') })
    const text = JSON.stringify(sent)
    for (const leak of [
      jwt,
      'JBSWY3DPEHPK3PXP',
      '345 678',
      '85512345678',
      'Dara',
      'my message text',
      'token=abc',
      'clicked',
    ])
      expect(text).not.toContain(leak)
    expect(sent?.user).toEqual({ id: 'u_owner' })
    expect(sent?.tags).toEqual({ context: 'vue' })
    expect(sent?.exception?.values?.[0].type).toBe('Error')
  })
})

describe('personal data in every field of a report', () => {
  // Each kind: the text as it appears, and the part of it that must not leave.
  const kinds: [string, string, string][] = [
    ['a file path', 'could not open /home/alice/Downloads/Payslip March.pdf: gone', 'alice'],
    ['a file URL', 'fetch file:///home/alice/Downloads/Payslip March.pdf failed', 'Payslip'],
    ['a refresh token in JSON', '{"refresh_token":"rt_9f8e7d6c5b4a"}', 'rt_9f8e7d6c5b4a'],
    ['a refresh token in escaped JSON', '{\\"refreshToken\\":\\"rt_9f8e7d6c5b4a\\"}', 'rt_9f8e7d6c5b4a'],
    ['a token after Bearer', 'Authorization: Bearer rt_9f8e7d6c5b4a', 'rt_9f8e7d6c5b4a'],
    ['a signed token', 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1In0.c2ln', 'eyJzdWIiOiJ1In0'],
    ['an international phone number', 'sign-in of +855 12 345 678 failed', '345 678'],
    ['a national phone number', 'sign-in of 012 345 678 failed', '345 678'],
    ['a national number, written solid', 'no account for 0123456789', '0123456789'],
    ['a national number in brackets', 'call (555) 123-4567 now', '123-4567'],
    ['an upper-case authenticator secret', 'secret JBSWY3DPEHPK3PXPJBSW', 'JBSWY3DPEHPK3PXP'],
    ['a lower-case authenticator secret', 'code for jbswy3dpehpk3pxpjbsw', 'jbswy3dpehpk3pxp'],
    ['a secret in groups of four', 'enter jbsw y3dp ehpk 3pxp', 'y3dp ehpk'],
    ['a secret in an enrolment link', 'otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&issuer=o', 'JBSWY3DPEHPK3PXP'],
    ['message text in JSON', 'bad body {"content":"Meet me at 6 by the river"}', 'Meet me'],
  ]
  const fields: [string, (text: string) => Partial<ErrorEvent>][] = [
    ['message', (t) => ({ message: t })],
    ['exception value', (t) => ({ exception: { values: [{ type: 'Error', value: t }] } })],
    ['tags', (t) => ({ tags: { context: 'vue', detail: t } })],
    ['contexts', (t) => ({ contexts: { app: { last: t } } })],
    ['fingerprint', (t) => ({ fingerprint: ['{{ default }}', t] })],
    ['transaction', (t) => ({ transaction: t })],
    [
      'exception mechanism data',
      (t) => ({ exception: { values: [{ type: 'Error', mechanism: { type: 'generic', data: { arg: t } } }] } }),
    ],
    [
      'stack frame',
      (t) => ({
        exception: { values: [{ type: 'Error', stacktrace: { frames: [{ filename: t, context_line: t }] } }] },
      }),
    ],
  ]
  const cases = kinds.flatMap(([kind, text, secret]) =>
    fields.map(([field, place]) => [kind, field, text, secret, place] as const),
  )
  it.each(cases)('%s in the %s is masked', (_, __, text, secret, place) => {
    const event = { type: undefined, ...place(text) } as ErrorEvent
    const sent = beforeSendReport(event, { originalException: new Error('x') })
    expect(JSON.stringify(sent)).not.toContain(secret)
  })

  it.each([
    'request failed with status 500',
    'at 2026-12-18T02:55:00Z, version 1.0.6, host 127.0.0.1',
    'sent at 1766026500000 (26214400 bytes)',
    'internationalization failed for channel c_general',
    "Cannot read properties of undefined (reading 'id')",
    'message 3f2a9c1e-0b7d-4c1a-9e2f-5a6b7c8d9e0f not found',
    'http://127.0.0.1:8080/assets/index-abc123.js',
    'token expired',
  ])('leaves %s as it is', (text) => {
    expect(maskPersonalText(text)).toBe(text)
  })

  it('keeps what says where the report came from', () => {
    const sent = beforeSendReport(
      {
        type: undefined,
        release: '1.0.6',
        environment: 'production',
        tags: { context: 'bootstrap' },
        user: { id: 'u_1', username: 'alice' },
      } as ErrorEvent,
      { originalException: new Error('x') },
    )
    expect(sent).toMatchObject({ release: '1.0.6', environment: 'production', tags: { context: 'bootstrap' } })
    expect(sent?.user).toEqual({ id: 'u_1' })
  })
})

describe('screen tracking and the analytics user (mobile shell)', () => {
  const { calls, plugin } = analytics
  const page = { template: '<div />' }
  const makeRouter = () =>
    createRouter({
      history: createMemoryHistory(),
      routes: ['/', '/home', '/chats/:channelId'].map((path) => ({ path, component: page })),
    })

  afterEach(() => {
    calls.length = 0
  })

  it('reports the pattern of what is visible, the top of an open stack first, from the first navigation on', async () => {
    vi.spyOn(Capacitor, 'isNativePlatform').mockReturnValue(true)
    const router = makeRouter()
    const top = ref<string | null>(null)
    const stack = { depth: () => (top.value ? 1 : 0), currentRoute: () => top.value } satisfies ScreenStack
    const stop = installScreenTracking(router, [stack])
    expect(calls).toEqual([])
    await router.push('/home')
    await nextTick()
    top.value = '/chats/c_1'
    await nextTick()
    top.value = null
    await nextTick()
    stop()
    expect(calls).toEqual(['/home', '/chats/:channelId', '/home'])
  })

  it('sets the analytics user (empty for none) in the mobile shell only, and only warns when it fails', async () => {
    setErrorReportUser('u_1')
    expect(calls).toEqual([])
    const native = vi.spyOn(Capacitor, 'isNativePlatform').mockReturnValue(true)
    setErrorReportUser('u_1')
    setErrorReportUser(null)
    plugin.setUserId.mockRejectedValueOnce(new Error('no plugin'))
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    setErrorReportUser('u_2')
    await Promise.resolve()
    await Promise.resolve()
    expect(calls).toEqual(['user u_1', 'user '])
    expect(warn).toHaveBeenCalledWith('[analytics] setUserId failed')
    native.mockRestore()
  })
})
