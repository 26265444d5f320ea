// Shared fixtures for the core-service tests: a desktop or web page, JWTs with a
// chosen expiry, a scripted fetch and a scripted WebSocket.
import { flushPromises } from '@vue/test-utils'
import { vi } from 'vitest'
import { installFakeBridge, type FakeBridge } from '../../../tests/fake-bridge'
import { installNotificationCommands, type NotificationFake } from '../../../tests/fake-bridge/notification'
import {
  installSecretCommands,
  installWindowCommands,
  type SecretStoreFake,
  type WindowFake,
} from '../../../tests/fake-bridge/window'
import { resetDisplayPreferences } from '@/services/displayPreferences'
import { resetPlatformDetection } from '@/services/platform'
import { resetSessionState, sessionNavigation, setSessionEndHandler, setTokenRefreshHandler } from '@/services/session'
import { resetStorageState } from '@/services/storage'

export interface DesktopPage {
  bridge: FakeBridge
  window: WindowFake
  notifications: NotificationFake
  secrets: SecretStoreFake
  uninstall: () => void
}

/** A fresh page inside the desktop shell (fake bridge with every command the core services use). */
export function desktopPage(): DesktopPage {
  const { bridge, uninstall } = installFakeBridge()
  resetPlatformDetection()
  resetStorageState()
  localStorage.clear()
  return {
    bridge,
    window: installWindowCommands(bridge),
    notifications: installNotificationCommands(bridge),
    secrets: installSecretCommands(bridge),
    uninstall: () => {
      uninstall()
      resetPlatformDetection()
    },
  }
}

/** A fresh plain web page. */
export function webPage(): void {
  delete window.__ORVENDAL_SHELL__
  resetPlatformDetection()
  resetStorageState()
  localStorage.clear()
}

/** A fresh web page with no-op session handlers; returns the stand-in for the reload at session end. */
export function sessionPage() {
  webPage()
  resetDisplayPreferences()
  resetSessionState()
  const reload = vi.fn<() => void>()
  sessionNavigation.reloadToRoot = reload
  setSessionEndHandler(() => {})
  setTokenRefreshHandler(() => {})
  return reload
}

function b64url(text: string): string {
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

/** A JWT whose claims are the given object (signature is not checked by the client). */
export function jwt(claims: unknown): string {
  return `${b64url('{"alg":"HS256"}')}.${b64url(JSON.stringify(claims))}.sig`
}

/** A JWT expiring the given number of seconds from the current (possibly fake) time. */
export function jwtExpiringIn(seconds: number): string {
  return jwt({ sub: 'u1', exp: Math.floor(Date.now() / 1000) + seconds })
}

export type FetchRoute = (url: string, init: RequestInit) => Response | Promise<Response>

/** Replaces the page's fetch; every call is recorded. */
export function stubFetch(route: FetchRoute) {
  const calls: { url: string; init: RequestInit }[] = []
  const fn = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input)
    calls.push({ url, init })
    return route(url, init)
  })
  vi.stubGlobal('fetch', fn)
  return { calls, fn }
}

export function json(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } })
}

/** A WebSocket the test drives: it opens, answers and closes only when told to. */
export class FakeWebSocket {
  static readonly CONNECTING = 0
  static readonly OPEN = 1
  static readonly CLOSING = 2
  static readonly CLOSED = 3
  static instances: FakeWebSocket[] = []

  readyState = FakeWebSocket.CONNECTING
  readonly createdAt = Date.now()
  readonly sent: unknown[] = []
  /** Every frame sent with the (fake) time it was sent at. */
  readonly timeline: [number, { type: string; payload?: unknown }][] = []
  onopen: ((ev: Event) => void) | null = null
  onmessage: ((ev: MessageEvent) => void) | null = null
  onerror: ((ev: Event) => void) | null = null
  onclose: ((ev: CloseEvent) => void) | null = null

  constructor(readonly url: string) {
    FakeWebSocket.instances.push(this)
  }

  static install(): void {
    FakeWebSocket.instances = []
    vi.stubGlobal('WebSocket', FakeWebSocket)
  }

  static last(): FakeWebSocket {
    return FakeWebSocket.instances[FakeWebSocket.instances.length - 1]
  }

  /** Waits for the client to create its socket, then opens it. */
  static async opened(): Promise<FakeWebSocket> {
    await vi.waitFor(() => {
      if (FakeWebSocket.instances.length === 0) throw new Error('no socket yet')
    })
    const ws = FakeWebSocket.last()
    ws.open()
    return ws
  }

  send(data: string): void {
    if (this.readyState !== FakeWebSocket.OPEN) throw new Error('not open')
    const frame = JSON.parse(data)
    this.sent.push(frame)
    this.timeline.push([Date.now(), frame])
  }

  close(): void {
    this.readyState = FakeWebSocket.CLOSED
  }

  /** Frames sent, without pings. */
  frames(): unknown[] {
    return this.sent.filter((f) => (f as { type: string }).type !== 'ping')
  }

  open(): void {
    this.readyState = FakeWebSocket.OPEN
    this.onopen?.(new Event('open'))
  }

  receive(data: unknown): void {
    const text = typeof data === 'string' ? data : JSON.stringify(data)
    this.onmessage?.(new MessageEvent('message', { data: text }))
  }

  serverClose(code = 1006): void {
    this.readyState = FakeWebSocket.CLOSED
    this.onclose?.({ code, reason: '' } as CloseEvent)
  }
}

/** Lets pending work settle, a navigation's loading of its screen's chunk included. */
export async function flushRoutes(): Promise<void> {
  await flushPromises()
  await vi.dynamicImportSettled()
  await flushPromises()
}
