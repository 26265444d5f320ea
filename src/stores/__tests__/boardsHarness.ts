// A desktop page for the boards store: the real store over the real cache (the fake
// bridge's SQLite in a temporary folder), the real socket client over a scripted
// WebSocket, and a scripted service behind fetch whose answers can be held back.
import { vi } from 'vitest'
import { installFakeBridge } from '../../../tests/fake-bridge'
import { installSqlPlugin, type SqlCall } from '../../../tests/fake-bridge/sql'
import { installSecretCommands } from '../../../tests/fake-bridge/window'
import { FakeWebSocket, json, jwtExpiringIn } from '../../services/__tests__/helpers'
import type { Board, BoardSummary, Column } from '../../types/board'
import { card } from './boardFixtures'
import { enterTeam, sessionUser } from './signedIn'

export { card }

export const TEAM = 't1'
export const ME = 'u1'
export const CACHE_DB = 'sqlite:orvendal_cache.db'
const ORIGIN = 'http://localhost:8080'

/** A column holding active cards with the given ids, and archived ones. */
export function column(id: string, cardIds: string[], archivedIds: string[] = []): Column {
  return {
    id,
    name: `Column ${id}`,
    cards: cardIds.map((k, i) => card(k, id, i)),
    archived_cards: archivedIds.map((k, i) => card(k, id, i, { archived_at: '2026-01-01T00:00:00.000Z' })),
  }
}

export function boardDoc(id: string, columns: Column[], extra: Partial<Board> = {}): Board {
  return {
    id,
    team_id: TEAM,
    name: `Board ${id}`,
    created_by: ME,
    updated_at: '2026-01-02T00:00:00.000Z',
    columns,
    archived_columns: [],
    ...extra,
  }
}

export function summary(id: string, extra: Partial<BoardSummary> = {}): BoardSummary {
  return {
    id,
    team_id: TEAM,
    name: `Board ${id}`,
    created_by: ME,
    updated_at: '2026-01-01T00:00:00.000Z',
    starred_at: null,
    member_count: 1,
    column_count: 0,
    card_count: 0,
    ...extra,
  }
}

export type Answer = unknown | Response | 'network'
type Route = (body: unknown) => Answer | Promise<Answer>

/** A gate a test opens by hand. */
export function gate() {
  let open!: () => void
  const opened = new Promise<void>((done) => (open = done))
  return { opened, open }
}

export async function boardsPage() {
  vi.resetModules()
  for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
  const { bridge, uninstall } = installFakeBridge()
  const sql = installSqlPlugin(bridge)
  installSecretCommands(bridge)
  localStorage.clear()

  const routes = new Map<string, Route>()
  const holds: { pattern: RegExp; opened: Promise<void> }[] = []
  const requests: { method: string; path: string; body: unknown }[] = []
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
      const path = String(input).slice(ORIGIN.length)
      const method = init.method ?? 'GET'
      const body = typeof init.body === 'string' ? JSON.parse(init.body) : undefined
      requests.push({ method, path, body })
      const key = `${method} ${path.split('?')[0]}`
      for (const h of holds.filter((x) => x.pattern.test(key))) await h.opened
      const route = routes.get(key)
      if (!route) return json({ error: 'not found', code: 'not_found' }, 404)
      const answer = await route(body)
      if (answer === 'network') throw new TypeError('Failed to fetch')
      return answer instanceof Response ? answer : json(answer ?? {})
    }),
  )
  FakeWebSocket.install()

  const { createPinia, setActivePinia } = await import('pinia')
  setActivePinia(createPinia())
  const cache = await import('../../data/cache/messageCache')
  const socket = await import('../../services/socket')
  const { useBoardsStore } = await import('../boards')
  const { useSessionStore } = await import('../session')
  const { useWorkspacesStore } = await import('../workspaces')
  await cache.openMessageCache(ME)
  const workspaces = useWorkspacesStore()
  enterTeam({ session: useSessionStore(), workspaces }, sessionUser({ id: ME, team_id: TEAM }), { id: TEAM })
  const store = useBoardsStore()
  const unsubscribe = store.subscribe(() => workspaces.currentId)

  socket.connectSocket(TEAM, jwtExpiringIn(3600))
  const ws = await FakeWebSocket.opened()
  ws.receive({ type: 'pong' })

  const db = () => sql.connection(CACHE_DB)
  const page = {
    store,
    ws,
    unsubscribe,
    requests,
    /** Answers "METHOD /path" (query left out) with a body, a Response or a network failure. */
    on(method: string, path: string, route: Route) {
      routes.set(`${method} ${path}`, route)
      return page
    },
    /** Holds requests whose "METHOD /path" matches until the returned function is called. */
    holdRequests(pattern: RegExp): () => void {
      const g = gate()
      holds.push({ pattern, opened: g.opened })
      return g.open
    },
    /** Holds cache reads of a table until the returned function is called. */
    holdCacheReads(table: 'board_list' | 'board_doc'): () => void {
      const g = gate()
      sql.before = async (call: SqlCall) => {
        if (call.cmd === 'select' && call.query?.includes(`FROM ${table}`)) await g.opened
      }
      return g.open
    },
    /** Writes, as "METHOD /path". */
    writes: () => requests.filter((r) => r.method !== 'GET').map((r) => `${r.method} ${r.path}`),
    /** Waits until every cache task queued so far has run. */
    flushCache: () => cache.runCacheTask(async () => {}, undefined),
    cachedList(team = TEAM): BoardSummary[] | undefined {
      const row = db().prepare('SELECT boards FROM board_list WHERE team_id = ?').get(team) as
        { boards: string } | undefined
      return row ? (JSON.parse(row.boards) as BoardSummary[]) : undefined
    },
    cachedBoard(id: string): Board | undefined {
      const row = db().prepare('SELECT board FROM board_doc WHERE id = ?').get(id) as { board: string } | undefined
      return row ? (JSON.parse(row.board) as Board) : undefined
    },
    /** Puts rows straight into the cache database, as an earlier run left them. */
    seedCache(options: { list?: BoardSummary[]; boards?: unknown[] }) {
      if (options.list) {
        db()
          .prepare('INSERT OR REPLACE INTO board_list (team_id, boards, cached_at) VALUES (?, ?, 1)')
          .run(TEAM, JSON.stringify(options.list))
      }
      for (const b of options.boards ?? []) {
        const doc = b as { id: string }
        db()
          .prepare('INSERT OR REPLACE INTO board_doc (id, team_id, board, cached_at) VALUES (?, ?, ?, 1)')
          .run(doc.id, TEAM, JSON.stringify(b))
      }
    },
    async dispose() {
      unsubscribe()
      socket.resetSocketState()
      sql.before = undefined
      await cache.closeMessageCache()
      sql.dispose()
      uninstall()
      vi.unstubAllGlobals()
    },
  }
  return page
}

export type BoardsPage = Awaited<ReturnType<typeof boardsPage>>

/** Ids of the cards of each column of a board, by column id. */
export function layout(doc: Board | null | undefined): Record<string, string[]> {
  return Object.fromEntries((doc?.columns ?? []).map((c) => [c.id, c.cards.map((k) => k.id)]))
}
