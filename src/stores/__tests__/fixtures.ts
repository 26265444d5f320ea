// Shared set-up for the team-store tests: a fresh Pinia on a plain web page, a
// signed-in user, a scripted service behind fetch, and the real socket over a
// scripted WebSocket.
import { createPinia, setActivePinia } from 'pinia'
import { vi } from 'vitest'
import type { SessionUser } from '@/services/authApi'
import { connectSocket, resetSocketState } from '@/services/socket'
import { setStoredValue } from '@/services/storage'
import type { Channel } from '@/types/channel'
import { FakeWebSocket, json, jwtExpiringIn, sessionPage, stubFetch } from '../../services/__tests__/helpers'
import { useSessionStore } from '../session'
import { useWorkspacesStore } from '../workspaces'
import { enterTeam, sessionUser } from './signedIn'

export const ORIGIN = 'http://localhost:8080'
export const ME = 'u_me'
export const TEAM = 't1'

export const tick = (ms = 0) => vi.advanceTimersByTimeAsync(ms)

export function user(overrides: Partial<SessionUser> = {}): SessionUser {
  return sessionUser({ id: ME, phone: '+85511111111', team_id: TEAM, ...overrides })
}

export function channel(id: string, overrides: Partial<Channel> = {}): Channel {
  return {
    id,
    team_id: TEAM,
    name: id,
    created_by: 'u_owner',
    created_at: '2026-01-01T00:00:00.000Z',
    is_default: false,
    is_archived: false,
    is_member: true,
    last_message_seq: 0,
    member_count: 3,
    role: 'member',
    kind: 'standard',
    pinned_at: null,
    pin_position: null,
    hidden_at: null,
    notify_level: 'all',
    unread_mentions: 0,
    ...overrides,
  }
}

export function direct(id: string, peerId: string, overrides: Partial<Channel> = {}): Channel {
  return channel(id, {
    kind: 'direct',
    name: '',
    peer: { id: peerId, display_name: `Peer ${peerId}`, avatar_url: null, is_active: true },
    ...overrides,
  })
}

export interface Call {
  method: string
  path: string
  body: unknown
}

type Handler = (body: unknown, path: string) => unknown

/** A Response that the handler returns as is; anything else is answered as JSON 200. */
export function failure(status: number, error = 'refused'): Response {
  return json({ error, code: 'refused' }, status)
}

/** A reply the test releases by hand, to play late answers. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

/**
 * The service as the stores see it: routes by "METHOD /path" (query left out);
 * an unrouted request answers 404. A handler that throws is a network failure.
 */
export function fakeService() {
  const routes = new Map<string, Handler>()
  const calls: Call[] = []
  stubFetch(async (url, init) => {
    const full = url.slice(ORIGIN.length)
    const path = full.split('?')[0]
    const method = init.method ?? 'GET'
    const body = typeof init.body === 'string' ? JSON.parse(init.body) : undefined
    calls.push({ method, path: full, body })
    const handler = routes.get(`${method} ${path}`)
    if (!handler) return failure(404, 'not found')
    let result: unknown
    try {
      result = await handler(body, full)
    } catch {
      throw new TypeError('Failed to fetch')
    }
    return result instanceof Response ? result : json(result ?? {})
  })
  return {
    calls,
    on(method: string, path: string, handler: Handler) {
      routes.set(`${method} ${path}`, handler)
      return this
    },
    /** Requests other than reads, as "METHOD /path". */
    writes() {
      return calls.filter((c) => c.method !== 'GET').map((c) => `${c.method} ${c.path}`)
    },
    count(method: string, path: string) {
      return calls.filter((c) => c.method === method && c.path === path).length
    },
  }
}
export type FakeService = ReturnType<typeof fakeService>

/** A fresh page, Pinia and signed-in user with the given current team ("" for none). */
export function setUpStores(options: { team?: string; user?: SessionUser } = {}) {
  vi.useFakeTimers()
  sessionPage()
  resetSocketState()
  for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
  setActivePinia(createPinia())
  const session = useSessionStore()
  const team = options.team ?? TEAM
  if (team)
    enterTeam({ session, workspaces: useWorkspacesStore() }, options.user ?? user(), { id: team, name: `Team ${team}` })
  else session.setUser(options.user ?? user())
  return fakeService()
}

export function tearDownStores(): void {
  resetSocketState()
  vi.useRealTimers()
  vi.unstubAllGlobals()
}

/** Opens the real socket of the current team over a scripted WebSocket; frames are fed with `receive`. */
export async function openSocket(team = TEAM): Promise<FakeWebSocket> {
  FakeWebSocket.install()
  const token = jwtExpiringIn(3600)
  await setStoredValue('token', token)
  connectSocket(team, token)
  await tick()
  const ws = FakeWebSocket.last()
  ws.open()
  // The service's first answer lets the socket replay what waited.
  ws.receive({ type: 'pong' })
  await tick()
  return ws
}
