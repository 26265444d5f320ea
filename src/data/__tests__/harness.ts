// A desktop page whose SQL plugin is real SQLite in a temporary folder, with the
// cache modules loaded fresh (their state is per page).
import { vi } from 'vitest'
import { installFakeBridge, type FakeBridge } from '../../../tests/fake-bridge'
import { installSqlPlugin, type FakeSqlPlugin } from '../../../tests/fake-bridge/sql'
import type { Message } from '@/types/message'

export const CACHE_DB = 'sqlite:orvendal_cache.db'

export interface CachePage {
  bridge: FakeBridge
  sql: FakeSqlPlugin
  cache: typeof import('@/data/cache/messageCache')
  messages: typeof import('@/data/cache/messages')
  files: typeof import('@/data/cache/fileList')
  /** Runs SQL straight on the database file, beside the page. */
  db(): import('better-sqlite3').Database
  dispose(): Promise<void>
}

export async function cachePage(): Promise<CachePage> {
  vi.resetModules()
  const { bridge, uninstall } = installFakeBridge()
  const sql = installSqlPlugin(bridge)
  const cache = await import('@/data/cache/messageCache')
  const messages = await import('@/data/cache/messages')
  const files = await import('@/data/cache/fileList')
  return {
    bridge,
    sql,
    cache,
    messages,
    files,
    db: () => sql.connection(CACHE_DB),
    async dispose() {
      await cache.closeMessageCache()
      sql.dispose()
      uninstall()
    },
  }
}

/** A cache page already opened for "u1", with the cache's warnings silenced. */
export async function openCachePage(): Promise<CachePage> {
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  const page = await cachePage()
  await page.cache.openMessageCache('u1')
  return page
}

/** The SQL texts the page sent to execute, in order. */
export function executed(bridge: FakeBridge): string[] {
  return bridge.callsOf('plugin:sql|execute').map((a) => (a as { query: string }).query)
}

let counter = 0

/** A service message of channel "c1" with sequence number `seq`. */
export function msg(seq: number, extra: Partial<Message> = {}): Message {
  counter += 1
  return {
    id: `m${seq}`,
    channel_id: 'c1',
    seq,
    sender_id: 'u2',
    sender_name: 'Lead',
    content: `hello ${seq} #${counter}`,
    created_at: '2026-01-02T03:04:05.000Z',
    ...extra,
  }
}
