import Database from 'better-sqlite3'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { MESSAGE_CACHE_MIGRATIONS, MESSAGE_CACHE_SCHEMA, ensureCacheSchema } from '../cache/schema'
import type { SqlConnection } from '../sql/types'
import { CACHE_DB, cachePage, type CachePage } from './harness'

/** A schema as SQLite sees it, independent of column order and statement text. */
function describeSchema(db: Database.Database) {
  const objects = db
    .prepare("SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name")
    .all() as { type: string; name: string; tbl_name: string }[]
  return objects.map((o) => ({
    ...o,
    shape:
      o.type === 'table'
        ? (db.pragma(`table_info(${o.name})`) as { name: string }[])
            .map(({ name, type, notnull, dflt_value, pk }: Record<string, unknown>) => ({
              name,
              type,
              notnull,
              dflt_value,
              pk,
            }))
            .sort((a, b) => String(a.name).localeCompare(String(b.name)))
        : db.pragma(`index_xinfo(${o.name})`),
  }))
}

/** Runs statements on a bare better-sqlite3 database, as the repair or a step would. */
function direct(db: Database.Database): SqlConnection {
  return {
    query: async (sql) => ({ values: db.prepare(sql).all() as Record<string, unknown>[] }),
    execute: async (statements) => {
      for (const s of statements) db.exec(s)
      return {}
    },
  } as SqlConnection
}

describe('cache schema', () => {
  it('the sixteen steps and the repair build the same schema', async () => {
    const stepped = new Database(':memory:')
    for (const step of MESSAGE_CACHE_MIGRATIONS) for (const s of step.statements) stepped.exec(s)
    const repaired = new Database(':memory:')
    await ensureCacheSchema(direct(repaired))
    expect(describeSchema(repaired)).toEqual(describeSchema(stepped))
    const messageColumns = (db: Database.Database) =>
      (db.pragma('table_info(messages)') as { name: string }[]).map((c) => c.name)
    expect(messageColumns(repaired)).toHaveLength(38)
    expect(messageColumns(repaired).at(-1)).toBe('cached_at')
    expect(messageColumns(stepped).at(-1)).toBe('call')
  })

  it('the repair recreates what is missing and leaves a schema without only the board tables alone', async () => {
    const db = new Database(':memory:')
    for (const s of MESSAGE_CACHE_SCHEMA) db.exec(s)
    db.exec("INSERT INTO meta VALUES ('user_id', 'u1'); DROP TABLE file_meta; DROP TABLE board_list")
    await ensureCacheSchema(direct(db))
    expect((db.pragma('table_info(file_meta)') as { name: string }[]).map((c) => c.name)).toContain('position')
    expect(db.prepare('SELECT value FROM meta').all()).toEqual([{ value: 'u1' }])

    db.exec('DROP TABLE board_list; DROP TABLE board_doc')
    const exec = vi.fn()
    await ensureCacheSchema({ ...direct(db), execute: exec } as SqlConnection)
    expect(exec).not.toHaveBeenCalled()
  })
})

describe('migrating an older cache', () => {
  let page: CachePage
  beforeEach(async () => {
    page = await cachePage()
  })
  afterEach(() => page.dispose())

  // A database left at each older version keeps its messages and owner through the
  // upgrade to the current schema (no owner change, so nothing is wiped).
  it.each(Array.from({ length: 15 }, (_, i) => i + 1))('from version %i', async (from) => {
    const db = page.db()
    for (const step of MESSAGE_CACHE_MIGRATIONS.filter((s) => s.toVersion <= from))
      for (const s of step.statements) db.exec(s)
    db.pragma(`user_version = ${from}`)
    db.prepare(
      "INSERT INTO messages (id, channel_id, seq, sender_id, created_at, content, cached_at) VALUES ('m1', 'c1', 7, 'u2', 't', 'kept', 1)",
    ).run()
    db.exec("INSERT INTO meta VALUES ('user_id', 'u1'); INSERT INTO meta VALUES ('api_base', 'http://localhost:8080')")
    await page.cache.openMessageCache('u1')
    expect(db.pragma('user_version', { simple: true })).toBe(16)
    expect(page.cache.isMessageCacheDisabled()).toBe(false)
    const { messages } = await page.messages.readCachedChannel('c1')
    expect(messages.map((m) => [m.id, m.seq, m.content])).toEqual([['m1', 7, 'kept']])
  })

  it('a database the steps cannot migrate is recreated from scratch', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const db = page.sql.connection(CACHE_DB)
    // Step 2 adds "kind", which this broken copy already has.
    db.exec("CREATE TABLE messages (id TEXT PRIMARY KEY, kind TEXT); INSERT INTO messages VALUES ('x', 'user')")
    db.pragma('user_version = 1')
    await page.cache.openMessageCache('u1')
    expect(page.cache.isMessageCacheDisabled()).toBe(false)
    expect(db.pragma('user_version', { simple: true })).toBe(16)
    expect(db.prepare('SELECT COUNT(*) AS n FROM messages').get()).toEqual({ n: 0 })
  })
})
