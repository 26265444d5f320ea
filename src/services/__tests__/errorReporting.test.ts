// Which errors are reported, and what of the user a report still carries.
import { Capacitor } from '@capacitor/core'
import type { ErrorEvent } from '@sentry/browser'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import type { StackAdapter } from '@/router/stacks'
import {
  beforeSendReport,
  installScreenTracking,
  setAnalyticsPlugin,
  setErrorReportUser,
  shouldReportError,
} from '../errorReporting'
import { HttpError, NetworkError, statusError } from '../errors'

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

describe('screen tracking and the analytics user (mobile shell)', () => {
  const calls: string[] = []
  const plugin = {
    setUserId: vi.fn(async ({ userId }: { userId: string }) => void calls.push(`user ${userId}`)),
    setCurrentScreen: vi.fn(async ({ screenName }: { screenName: string }) => void calls.push(screenName)),
  }
  const page = { template: '<div />' }
  const makeRouter = () =>
    createRouter({
      history: createMemoryHistory(),
      routes: ['/', '/home', '/chats/:channelId'].map((path) => ({ path, component: page })),
    })

  afterEach(() => {
    calls.length = 0
    setAnalyticsPlugin(null)
  })

  it('reports the pattern of what is visible, the top of an open stack first, from the first navigation on', async () => {
    vi.spyOn(Capacitor, 'isNativePlatform').mockReturnValue(true)
    setAnalyticsPlugin(plugin)
    const router = makeRouter()
    const top = ref<string | null>(null)
    const stack = { depth: () => (top.value ? 1 : 0), currentRoute: () => top.value } as unknown as StackAdapter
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
    setAnalyticsPlugin(plugin)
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
