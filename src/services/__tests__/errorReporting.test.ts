// Which errors are reported, and what of the user a report still carries.
import { Capacitor } from '@capacitor/core'
import type { ErrorEvent } from '@sentry/browser'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import type { ScreenStack } from '@/services/errorReporting'
import {
  beforeSendReport,
  initErrorReporting,
  installScreenTracking,
  reportError,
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

// The real SDK with its network edge replaced: every envelope it would send is kept.
const transport = vi.hoisted(() => {
  let started = (): void => {}
  return {
    bodies: [] as string[],
    started: new Promise<void>((resolve) => (started = resolve)),
    markStarted: () => started(),
  }
})
vi.mock('@sentry/browser', async (original) => {
  const real = await original<typeof import('@sentry/browser')>()
  return {
    ...real,
    init: (options: Parameters<typeof real.init>[0]) => {
      const client = real.init({
        ...options,
        transport: (transportOptions) =>
          real.createTransport(transportOptions, async ({ body }) => {
            transport.bodies.push(typeof body === 'string' ? body : new TextDecoder().decode(body))
            return { statusCode: 200 }
          }),
      })
      transport.markStarted()
      return client
    },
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

const reported = new Error('x')
const send = (event: Partial<ErrorEvent>) =>
  beforeSendReport({ type: undefined, ...event } as ErrorEvent, { originalException: reported })

describe('what a report carries', () => {
  it('the error type, the frames, what sent it, where it arose and the user id; the message only as a shape', () => {
    const descriptive = {
      event_id: 'e1',
      timestamp: 1766026500,
      level: 'error',
      platform: 'javascript',
      release: '1.0.6',
      dist: '42',
      environment: 'production',
      sdk: { name: 'sentry.javascript.browser', version: '11.27.0' },
    } as const
    const frame = {
      filename: 'orvendal://localhost/assets/index-abc.js',
      abs_path: 'orvendal://localhost/assets/index-abc.js',
      function: 'Object.<anonymous>',
      lineno: 1,
      colno: 4312,
      in_app: true,
    }
    const mechanism = { type: 'auto.browser.global_handlers.onerror', handled: false }
    const sent = send({
      ...descriptive,
      message: 'sign-in of 12345678 failed',
      exception: {
        values: [
          {
            type: 'TypeError',
            value: "Cannot read properties of undefined (reading 'id')",
            module: 'chat',
            mechanism: { ...mechanism, data: { url: 'x' } },
            stacktrace: { frames: [{ ...frame, context_line: 'send("Meet me")', vars: { text: 'Meet me' } }] },
          },
        ],
      },
      tags: { context: 'vue', route: '/chats/c1' },
      user: { id: 'u_owner', username: 'Dara', ip_address: '127.0.0.1' },
      contexts: { trace: { trace_id: 't', span_id: 's' } },
      fingerprint: ['{{ default }}'],
    })
    expect(sent).toEqual({
      ...descriptive,
      message: '[text, 26 chars]',
      exception: {
        values: [{ type: 'TypeError', value: '[text, 50 chars]', mechanism, stacktrace: { frames: [frame] } }],
      },
      tags: { context: 'vue' },
      user: { id: 'u_owner' },
    })
  })

  it.each([
    ['a sentence', 'request failed with status 500', '[text, 30 chars]'],
    ['JSON, by parsing it', ' {"content":"He said \\"hi\\""} ', '[json object, 30 chars]'],
    ['a JSON array', '[{"id":"m1"}]', '[json array, 13 chars]'],
    ['broken JSON as text', '{"content":"Meet me', '[text, 19 chars]'],
    ['an address', 'http://127.0.0.1:8080/api/messages?q=hi', '[url, 39 chars]'],
    ['a path', '/home/alice/notes.txt', '[path, 21 chars]'],
    ['nothing', '', ''],
  ])('an exception value: %s is reduced to its kind and length', (_, value, shape) => {
    expect(send({ exception: { values: [{ type: 'Error', value }] } })?.exception?.values?.[0].value).toBe(shape)
  })

  it.each([
    ['the page', 'orvendal://localhost/assets/index-abc.js', 'orvendal://localhost/assets/index-abc.js'],
    ['query and fragment', 'http://127.0.0.1/assets/a.js?token=abc#top', 'http://127.0.0.1/assets/a.js'],
    ['a system folder', '/usr/share/orvendal/app.js', '/usr/share/orvendal/app.js'],
    ['an encoded name', 'http://127.0.0.1/assets/Chat%20View.js', 'http://127.0.0.1/assets/Chat%20View.js'],
    ['no file', '<anonymous>', '<anonymous>'],
    ['a home folder', '/home/alice/orvendal/src/main.ts', '[path]'],
    ['a Mac home folder', '/Users/alice/app.js', '[path]'],
    ['a mounted disk', 'file:///Volumes/Alice Disk/app.js', 'file://[path]'],
    ['a temporary folder', '/tmp/alice-build/app.js', '[path]'],
    ['a Mac temporary folder', '/private/var/folders/xy/T/app.js', '[path]'],
    ['a Windows home folder', 'C:\\Users\\alice\\app.js', '[path]'],
    [
      'the development server',
      'http://localhost:5174/@fs/home/alice/src/main.ts?t=1',
      'http://localhost:5174/@fs[path]',
    ],
    ['an encoded home folder', 'http://localhost:5174/@fs%2Fhome%2Falice%2Fmain.ts', 'http://localhost:5174/@fs[path]'],
    ['not a file', 'sign-in of 12345678', '[text, 19 chars]'],
  ])("a frame's file in %s", (_, filename, kept) => {
    const sent = send({ exception: { values: [{ type: 'Error', stacktrace: { frames: [{ filename }] } }] } })
    expect(sent?.exception?.values?.[0].stacktrace?.frames?.[0].filename).toBe(kept)
  })
})

describe('no text a user typed, in any field of a report', () => {
  // Each text as it reaches an error, and the part of it that must not leave.
  const leaks: [string, string, string][] = [
    ['message text with an escaped quote', 'bad body {"content":"He said \\"hi\\" then left"}', 'then left'],
    ['JSON inside JSON', '{"body":"{\\"content\\":\\"Meet me by the river\\"}"}', 'Meet me'],
    [
      'JSON inside JSON, escaped once more',
      'got {\\"body\\":\\"{\\\\\\"text\\\\\\":\\\\\\"Meet me\\\\\\"}\\"}',
      'Meet me',
    ],
    ['the phone as the sign-in field holds it', '12345678', '12345678'],
    ['a phone number with its country, no plus', 'no account for 85512345678', '85512345678'],
    ['an encoded plus', 'POST /auth/otp?phone=%2B85512345678 failed', '85512345678'],
    ['a phone number grouped by dots', 'sign-in of +855.12.345.678 failed', '345.678'],
    ['a phone number grouped by spaces', 'sign-in of +855 12 345 678 failed', '345 678'],
    ['a national phone number', 'no account for 012 345 678', '345 678'],
    ['an authenticator secret grouped by hyphens', 'enter JBSW-Y3DP-EHPK-3PXP', 'Y3DP'],
    ['an authenticator secret in groups of four', 'enter jbsw y3dp ehpk 3pxp', 'y3dp'],
    ['an authenticator secret', 'code for JBSWY3DPEHPK3PXPJBSW', 'Y3DPEHPK'],
    ['an enrolment link', 'otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&issuer=o', 'Y3DPEHPK'],
    ['a bare refresh token', 'refresh rt_9f8e7d6c5b4a refused', '9f8e7d6c5b4a'],
    ['a refresh token in JSON', '{"refresh_token":"rt_9f8e7d6c5b4a"}', '9f8e7d6c5b4a'],
    ['a token after Bearer', 'Authorization: Bearer rt_9f8e7d6c5b4a', '9f8e7d6c5b4a'],
    ['a signed token', 'refused eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1In0.c2ln', 'eyJzdWIiOiJ1In0'],
    ['a path on a mounted disk', 'cannot read /Volumes/Alice Disk/Payslip.pdf', 'Alice'],
    ['a temporary path', 'wrote /tmp/alice-export/chat.txt', 'alice'],
    ['a home path as a file URL', 'fetch file:///home/alice/Payslip March.pdf failed', 'alice'],
    ['a display name', '{"display_name":"Dara Sok"}', 'Dara'],
    ['a file name', '{"file_name":"Payslip March.pdf"}', 'Payslip'],
    ['a message field', '{"message":"see you at the river"}', 'the river'],
    ['a single-quoted content field', "{'content': 'Meet me at 6'}", 'Meet me'],
  ]
  const fields: [string, (text: string) => Partial<ErrorEvent>][] = [
    ['message', (t) => ({ message: t })],
    ['log entry', (t) => ({ logentry: { message: t, params: [t] } })],
    ['exception value', (t) => ({ exception: { values: [{ type: 'Error', value: t }] } })],
    ['exception type', (t) => ({ exception: { values: [{ type: t }] } })],
    [
      'exception mechanism',
      (t) => ({ exception: { values: [{ type: 'Error', mechanism: { type: t, source: t, data: { arg: t } } }] } }),
    ],
    [
      'stack frame',
      (t) => ({
        exception: {
          values: [
            {
              type: 'Error',
              stacktrace: {
                frames: [
                  { filename: t, abs_path: t, function: t, module: t, context_line: t, pre_context: [t], vars: { t } },
                ],
              },
            },
          ],
        },
      }),
    ],
    ['breadcrumbs', (t) => ({ breadcrumbs: [{ message: t, data: { url: t } }] })],
    ['extra data', (t) => ({ extra: { draft: t, [t]: 1 } })],
    ['contexts', (t) => ({ contexts: { app: { last: t }, [t]: {} } })],
    ['request URL', (t) => ({ request: { url: `http://127.0.0.1/search/${t}?q=${encodeURIComponent(t)}` } })],
    ['request query and data', (t) => ({ request: { query_string: t, data: t, headers: { Referer: t } } })],
    ['tags', (t) => ({ tags: { context: t, detail: t } })],
    ['user', (t) => ({ user: { id: 'u_1', username: t, email: t, ip_address: t, phone: t } as ErrorEvent['user'] })],
    ['fingerprint and transaction', (t) => ({ fingerprint: ['{{ default }}', t], transaction: t })],
    ['server name and modules', (t) => ({ server_name: t, modules: { [t]: '1' } })],
  ]
  const cases = leaks.flatMap(([kind, text, secret]) =>
    fields.map(([field, place]) => [kind, field, text, secret, place] as const),
  )
  it.each(cases)('%s, in the %s, does not leave', (_, __, text, secret, place) => {
    expect(JSON.stringify(send(place(text)))).not.toContain(secret)
  })
})

describe('reports as the app sends them', () => {
  it('the SDK started by the app sends no text the user typed, and no report of a refusal', async () => {
    history.replaceState(null, '', '/search?q=%2B85512345678#Meet%20me')
    initErrorReporting('https://0123456789abcdef0123456789abcdef@errors.example.test/1')
    reportError(new HttpError(404), 'bootstrap')
    await transport.started
    const sentry = await import('@sentry/browser')
    setErrorReportUser('u_owner')
    sentry.setTag('draft', 'Meet me by the river')
    sentry.setExtra('body', '{"display_name":"Dara Sok"}')
    sentry.setContext('sign-in', { phone: '+855 12 345 678' })
    sentry.addBreadcrumb({ message: 'typed Meet me by the river' })
    const message = 'sign-in of 12345678 failed: {"content":"Meet me by the river"}'
    reportError(new TypeError(message), 'vue')
    await sentry.flush(5000)

    const events = transport.bodies.flatMap((body) => {
      const lines = body.split('\n')
      return lines.flatMap((line, i) => (JSON.parse(line).type === 'event' ? [JSON.parse(lines[i + 1])] : []))
    })
    expect(events).toHaveLength(1)
    const [event] = events
    expect(Object.keys(event).sort()).toEqual(
      [
        'environment',
        'event_id',
        'exception',
        'level',
        'platform',
        'release',
        'sdk',
        'tags',
        'timestamp',
        'user',
      ].sort(),
    )
    expect(event.tags).toEqual({ context: 'vue' })
    expect(event.user).toEqual({ id: 'u_owner' })
    expect(event.sdk.settings).toEqual({ infer_ip: 'never' })
    const [exception] = event.exception.values
    expect(exception).toMatchObject({ type: 'TypeError', value: `[text, ${message.length} chars]` })
    expect(exception.stacktrace.frames.length).toBeGreaterThan(0)
    for (const frame of exception.stacktrace.frames)
      expect(['filename', 'abs_path', 'function', 'lineno', 'colno', 'in_app']).toEqual(
        expect.arrayContaining(Object.keys(frame)),
      )
    for (const body of transport.bodies)
      for (const leak of ['Meet me', '12345678', '85512345678', 'Dara', '345 678', 'ip_address'])
        expect(body).not.toContain(leak)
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
