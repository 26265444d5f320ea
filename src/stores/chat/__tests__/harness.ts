// A desktop page for the chat store: the real store and the real message cache
// over the fake bridge (real SQLite in a temporary folder), the real socket
// client over a scripted WebSocket, and a small in-memory service behind fetch
// that pages as the service does.
import { vi } from 'vitest'
import { installFakeBridge } from '../../../../tests/fake-bridge'
import { installSqlPlugin, type FakeSqlPlugin } from '../../../../tests/fake-bridge/sql'
import { installSecretCommands } from '../../../../tests/fake-bridge/window'
import { FakeWebSocket, json, jwtExpiringIn } from '../../../services/__tests__/helpers'
import type { Message } from '../../../types/message'
import { FakeXhr } from '../../../data/uploads/__tests__/fakeXhr'
import { enterTeam, sessionUser } from '../../__tests__/signedIn'

export const TEAM = 't1'
export const CHANNEL = 'c1'
export const ME = 'u1'
export const CACHE_DB = 'sqlite:orvendal_cache.db'

/** What the fake service answers instead: an HTTP status, a body of its own, or no answer at all. */
export type Fault = { status: number } | { body: unknown } | 'network'

export interface Request {
  path: string
  query: Record<string, string>
  method: string
  body?: unknown
}

/** A route of the fake service beyond the message pages: the match and the parsed JSON body (raw bodies as given). */
export type RouteHandler = (match: RegExpExecArray, body: unknown) => unknown

/** The service side: messages per channel (thread replies included) in seq order, paged as the service pages. */
export class FakeChatService {
  readonly channels = new Map<string, Message[]>()
  readonly requests: Request[] = []
  /** Per path pattern, answers to give before the real ones (first in, first out). */
  private readonly faults: { pattern: RegExp; fault: Fault }[] = []
  /** Requests held back until released. */
  private readonly holds: { pattern: RegExp; gate: Promise<void> }[] = []
  private nextSeq = new Map<string, number>()
  private readonly routes: { method: string; pattern: RegExp; handler: RouteHandler }[] = []
  /** What GET /teams/{t}/channels answers. */
  channelRows: unknown[] = []

  /** Adds a route; a handler's Response is sent as is, anything else as JSON 200 (null: 204). */
  on(method: string, pattern: RegExp, handler: RouteHandler): this {
    this.routes.push({ method, pattern, handler })
    return this
  }

  list(channelId = CHANNEL): Message[] {
    let l = this.channels.get(channelId)
    if (!l) {
      l = []
      this.channels.set(channelId, l)
    }
    return l
  }

  /** Adds a message with the channel's next seq (or the given one) and returns a copy as the service renders it. */
  add(extra: Partial<Message> = {}, channelId = CHANNEL): Message {
    const seq = extra.seq ?? this.nextSeq.get(channelId) ?? 1
    this.nextSeq.set(channelId, Math.max(this.nextSeq.get(channelId) ?? 1, seq + 1))
    const m: Message = {
      id: `m${seq}`,
      channel_id: channelId,
      seq,
      sender_id: 'u2',
      sender_name: 'Lead',
      content: `message ${seq}`,
      created_at: new Date(Date.UTC(2026, 0, 1, 0, 0, seq)).toISOString(),
      ...extra,
    }
    const l = this.list(channelId)
    const root = m.thread_root_id ? l.find((x) => x.id === m.thread_root_id) : undefined
    if (root) {
      root.reply_count = (root.reply_count ?? 0) + 1
      root.last_reply_at = m.created_at
    }
    l.push(m)
    l.sort((a, b) => a.seq! - b.seq!)
    return structuredClone(m)
  }

  /** Adds messages with seqs from..to. */
  addRange(from: number, to: number, channelId = CHANNEL): Message[] {
    const out: Message[] = []
    for (let s = from; s <= to; s++) out.push(this.add({ seq: s }, channelId))
    return out
  }

  remove(id: string, channelId = CHANNEL): void {
    const l = this.list(channelId)
    const i = l.findIndex((m) => m.id === id)
    if (i >= 0) l.splice(i, 1)
  }

  fail(pattern: RegExp, fault: Fault): void {
    this.faults.push({ pattern, fault })
  }

  /** Holds matching requests until the returned function is called. */
  hold(pattern: RegExp): () => void {
    let release!: () => void
    const gate = new Promise<void>((done) => (release = done))
    this.holds.push({ pattern, gate })
    return () => {
      this.holds.splice(
        this.holds.findIndex((h) => h.gate === gate),
        1,
      )
      release()
    }
  }

  count(pattern: RegExp): number {
    return this.requests.filter((r) => pattern.test(r.path)).length
  }

  private page(channelId: string, q: Record<string, string>) {
    const after = q.after_seq ? Number(q.after_seq) : 0
    const before = q.before_seq ? Number(q.before_seq) : Infinity
    const limit = q.limit ? Number(q.limit) : 50
    const inRange = this.list(channelId).filter((m) => m.seq! > after && m.seq! < before)
    const ordered = q.order === 'asc' ? inRange : inRange.slice().reverse()
    return { messages: structuredClone(ordered.slice(0, limit)), has_more: ordered.length > limit }
  }

  async answer(url: string, init: { method?: string; body?: unknown } = {}): Promise<Response> {
    const u = new URL(url)
    const query = Object.fromEntries(u.searchParams)
    const method = init.method ?? 'GET'
    let body = init.body
    if (typeof body === 'string') {
      try {
        body = JSON.parse(body)
      } catch {
        // A raw body stays as it came.
      }
    }
    this.requests.push({ path: u.pathname, query, method, body })
    for (const h of [...this.holds]) if (h.pattern.test(u.pathname)) await h.gate
    const f = this.faults.findIndex((x) => x.pattern.test(u.pathname))
    if (f >= 0) {
      const { fault } = this.faults.splice(f, 1)[0]
      if (fault === 'network') throw new TypeError('Failed to fetch')
      if ('body' in fault) return json(fault.body)
      return json({ error: 'refused', code: 'refused' }, fault.status)
    }
    for (const route of this.routes) {
      const hit = route.method === method ? route.pattern.exec(u.pathname) : null
      if (!hit) continue
      const out = await route.handler(hit, body)
      if (out instanceof Response) return out
      return out === null ? new Response(null, { status: 204 }) : json(out ?? {})
    }
    let m = /^\/teams\/[^/]+\/channels\/([^/]+)\/messages$/.exec(u.pathname)
    if (m) return json(this.page(m[1], query))
    m = /^\/teams\/[^/]+\/channels\/([^/]+)\/messages\/([^/]+)\/(context|thread)$/.exec(u.pathname)
    if (m) {
      const [, channelId, id, what] = m
      const all = this.list(channelId)
      const target = all.find((x) => x.id === id)
      if (!target) return json({ error: 'not found', code: 'not_found' }, 404)
      if (what === 'thread') {
        const replies = all.filter(
          (x) => x.thread_root_id === id && (!query.before_seq || x.seq! < Number(query.before_seq)),
        )
        const limit = query.limit ? Number(query.limit) : 50
        const newest = replies.slice().reverse()
        return json({
          root: structuredClone(target),
          replies: structuredClone(newest.slice(0, limit)),
          has_more: newest.length > limit,
        })
      }
      const limit = query.limit ? Number(query.limit) : 25
      const before = this.page(channelId, { before_seq: String(target.seq), limit: String(limit) })
      const after = this.page(channelId, { after_seq: String(target.seq), limit: String(limit), order: 'asc' })
      return json({
        message: structuredClone(target),
        before: before.messages.reverse(),
        after: after.messages,
        has_more_before: before.has_more,
        has_more_after: after.has_more,
      })
    }
    if (/^\/teams\/[^/]+\/channels$/.test(u.pathname)) return json({ channels: this.channelRows })
    return json({ error: 'no such route', code: 'not_found' }, 404)
  }
}

/**
 * The uploads' XMLHttpRequest answered by the fake service: a network failure there
 * is the request's error event.
 */
export function answerUploads(service: FakeChatService): void {
  FakeXhr.answer = (xhr) =>
    service.answer(xhr.url, { method: xhr.method, body: xhr.body }).then(
      async (res) => ({ status: res.status, text: await res.text() }),
      () => 'network-error' as const,
    )
}

export async function chatPage(options: { cache?: boolean } = {}) {
  vi.resetModules()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'info').mockImplementation(() => {})
  const { bridge, uninstall } = installFakeBridge()
  const sql: FakeSqlPlugin = installSqlPlugin(bridge)
  installSecretCommands(bridge)
  localStorage.clear()

  const service = new FakeChatService()
  vi.stubGlobal(
    'fetch',
    vi.fn((input: RequestInfo | URL, init?: RequestInit) => service.answer(String(input), init ?? {})),
  )
  FakeXhr.reset()
  answerUploads(service)
  vi.stubGlobal('XMLHttpRequest', FakeXhr)
  FakeWebSocket.install()

  const { createPinia, setActivePinia } = await import('pinia')
  const pinia = createPinia()
  setActivePinia(pinia)
  const cache = await import('../../../data/cache/messageCache')
  const rows = await import('../../../data/cache/messages')
  const socket = await import('../../../services/socket')
  const network = await import('../../../services/network')
  await network.initNetworkStatus()
  const { useChatStore } = await import('..')
  const { useChannelsStore } = await import('../../channels')
  const { useWorkspacesStore } = await import('../../workspaces')
  const { useSessionStore } = await import('../../session')
  if (options.cache !== false) await cache.openMessageCache(ME)

  const session = useSessionStore()
  const workspaces = useWorkspacesStore()
  enterTeam({ session, workspaces }, sessionUser({ id: ME, team_id: TEAM }), { id: TEAM, role: 'owner' })
  const channels = useChannelsStore()
  channels.activeChannelId = CHANNEL
  const chat = useChatStore()

  socket.connectSocket(TEAM, jwtExpiringIn(3600))
  const ws = await FakeWebSocket.opened()
  // Frames wait until the service answered on the socket and the stored queue
  // was replayed; a ping sent now goes out once that is done.
  ws.receive({ type: 'pong' })
  socket.sendSocketMessage({ type: 'ping', attentive: true })
  await vi.waitFor(() => {
    if (ws.sent.length < 2) throw new Error('the replay has not finished')
  })

  return {
    chat,
    channels,
    workspaces,
    session,
    service,
    ws,
    socket,
    cache,
    rows,
    /** `send_message` frames the socket sent. */
    sent: () => ws.frames() as { type: string; payload: Record<string, unknown> }[],
    /** Reports the network as gone or back, as the browser does. */
    setOnline(online: boolean) {
      window.dispatchEvent(new Event(online ? 'online' : 'offline'))
    },
    /** Seqs of the cached rows of the channel, ascending. */
    cachedSeqs(channelId = CHANNEL): number[] {
      const rows = sql
        .connection(CACHE_DB)
        .prepare('SELECT seq FROM messages WHERE channel_id = ? ORDER BY seq')
        .all(channelId)
      return (rows as { seq: number }[]).map((r) => r.seq)
    },
    /** Runs SQL straight on the cache database. */
    db: () => sql.connection(CACHE_DB),
    /** Waits until every cache task queued so far has run. */
    flushCache: () => cache.runCacheTask(async () => {}, undefined),
    /** Ids of the channel's list, in order. */
    ids: (channelId = CHANNEL) => (chat.channelState(channelId)?.messages ?? []).map((m) => m.id),
    async dispose() {
      socket.resetSocketState()
      await cache.closeMessageCache()
      sql.dispose()
      uninstall()
      vi.unstubAllGlobals()
    },
  }
}

export type ChatPage = Awaited<ReturnType<typeof chatPage>>

/** A service message of the channel, for feeding the store directly. */
export function serviceMessage(seq: number | undefined, extra: Partial<Message> = {}): Message {
  return {
    id: seq === undefined ? `x${Math.random()}` : `m${seq}`,
    channel_id: CHANNEL,
    ...(seq === undefined ? {} : { seq }),
    sender_id: 'u2',
    sender_name: 'Lead',
    content: `message ${seq}`,
    created_at: '2026-01-01T00:00:00.000Z',
    ...extra,
  }
}
