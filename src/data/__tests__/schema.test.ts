import Database from 'better-sqlite3'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { MESSAGE_CACHE_MIGRATIONS, MESSAGE_CACHE_SCHEMA, ensureCacheSchema } from '@/data/cache/schema'
import type { SqlConnection } from '@/data/sql/types'
import { CACHE_DB, cachePage, type CachePage } from '@/data/__tests__/harness'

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

// The version-16 schema written out here from its description, apart from the
// statements the code runs: "!" is NOT NULL, "pk" the primary key, "=" a default.
const EXPECTED_TABLES: Record<string, string> = {
  messages:
    'id TEXT pk !, channel_id TEXT !, seq INTEGER !, sender_id TEXT !, sender_name TEXT, content TEXT, ' +
    'created_at TEXT !, voice_url TEXT, voice_duration REAL, voice_waveform TEXT, file_url TEXT, file_name TEXT, ' +
    'file_size INTEGER, file_mime_type TEXT, file_thumbnail_url TEXT, link_url TEXT, link_preview TEXT, ' +
    'reply_to_id TEXT, reply_to TEXT, thread_root_id TEXT, reply_count INTEGER, last_reply_at TEXT, read_by TEXT, ' +
    'reactions TEXT, kind TEXT, event_user_id TEXT, event_user_name TEXT, pinned_at TEXT, pinned_by TEXT, ' +
    'mentions TEXT, file_width INTEGER, file_height INTEGER, sender_is_active INTEGER, file_blur_hash TEXT, ' +
    'sender_avatar_url TEXT, attachments TEXT, call TEXT, cached_at INTEGER !',
  meta: 'key TEXT pk !, value TEXT',
  channel_state:
    'channel_id TEXT pk !, team_id TEXT, oldest_seq INTEGER, newest_seq INTEGER, ' +
    'has_more_history INTEGER ! =1, updated_at INTEGER !',
  file_cache:
    "url TEXT pk !, path TEXT !, uri TEXT !, name TEXT ! ='', mime_type TEXT ! ='', size INTEGER ! =0, " +
    "kind TEXT ! ='file', downloaded_at INTEGER !, last_accessed_at INTEGER !, message_id TEXT, thumbnail_url TEXT",
  folders:
    'id TEXT pk !, channel_id TEXT !, team_id TEXT, name TEXT !, created_at TEXT, updated_at TEXT, cached_at INTEGER !',
  message_folder: 'message_id TEXT pk !, channel_id TEXT !, folder_id TEXT, updated_at INTEGER !',
  file_meta:
    'id TEXT pk !, channel_id TEXT !, seq INTEGER !, sender_id TEXT, sender_name TEXT, file_name TEXT, ' +
    'file_size INTEGER, file_mime_type TEXT, file_url TEXT, file_thumbnail_url TEXT, created_at TEXT, ' +
    'message_id TEXT, position INTEGER, cached_at INTEGER !',
  board_list: 'team_id TEXT pk !, boards TEXT !, cached_at INTEGER !',
  board_doc: 'id TEXT pk !, team_id TEXT !, board TEXT !, cached_at INTEGER !',
}

const EXPECTED_INDEXES: Record<string, string> = {
  idx_messages_channel_seq: 'messages(channel_id, seq DESC)',
  idx_messages_channel_root_seq: 'messages(channel_id, thread_root_id, seq DESC)',
  idx_channel_state_team: 'channel_state(team_id)',
  idx_file_cache_lru: 'file_cache(last_accessed_at)',
  idx_folders_channel: 'folders(channel_id, name)',
  idx_message_folder_channel: 'message_folder(channel_id, folder_id)',
  idx_file_meta_channel_seq: 'file_meta(channel_id, seq DESC)',
  idx_board_doc_team: 'board_doc(team_id)',
}

/** The tables (columns in stored order) and indexes of a database, in the notation above. */
function readSchema(db: Database.Database) {
  const objects = db.prepare("SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'").all() as {
    type: string
    name: string
    tbl_name: string
  }[]
  const tables: Record<string, string[]> = {}
  const indexes: Record<string, string> = {}
  for (const o of objects) {
    if (o.type === 'table') {
      const columns = db.pragma(`table_info(${o.name})`) as {
        name: string
        type: string
        notnull: number
        dflt_value: string | null
        pk: number
      }[]
      tables[o.name] = columns.map((c) =>
        [c.name, c.type, c.pk ? 'pk' : '', c.notnull ? '!' : '', c.dflt_value === null ? '' : `=${c.dflt_value}`]
          .filter((part) => part !== '')
          .join(' '),
      )
    } else {
      const keys = (db.pragma(`index_xinfo(${o.name})`) as { name: string; desc: number; key: number }[])
        .filter((k) => k.key === 1)
        .map((k) => (k.desc ? `${k.name} DESC` : k.name))
      indexes[o.name] = `${o.tbl_name}(${keys.join(', ')})`
    }
  }
  return { tables, indexes }
}

const expectedColumns = (table: string) => EXPECTED_TABLES[table].split(', ')
const sorted = (list: string[]) => [...list].sort()

describe('cache schema', () => {
  it('the sixteen steps and the repair both build the version-16 schema', async () => {
    const stepped = new Database(':memory:')
    for (const step of MESSAGE_CACHE_MIGRATIONS) for (const s of step.statements) stepped.exec(s)
    const repaired = new Database(':memory:')
    await ensureCacheSchema(direct(repaired))

    const fromRepair = readSchema(repaired)
    const fromSteps = readSchema(stepped)
    expect(Object.keys(fromRepair.tables).sort()).toEqual(Object.keys(EXPECTED_TABLES).sort())
    expect(Object.keys(fromSteps.tables).sort()).toEqual(Object.keys(EXPECTED_TABLES).sort())
    for (const table of Object.keys(EXPECTED_TABLES)) {
      // The repair writes the columns in their defined order; the steps add later ones at the end.
      expect(fromRepair.tables[table]).toEqual(expectedColumns(table))
      expect(sorted(fromSteps.tables[table])).toEqual(sorted(expectedColumns(table)))
    }
    expect(fromRepair.indexes).toEqual(EXPECTED_INDEXES)
    expect(fromSteps.indexes).toEqual(EXPECTED_INDEXES)
    expect(fromSteps.tables.messages.at(-1)).toBe('call TEXT')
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
    const { tables, indexes } = readSchema(db)
    for (const table of Object.keys(EXPECTED_TABLES))
      expect(sorted(tables[table])).toEqual(sorted(expectedColumns(table)))
    expect(indexes).toEqual(EXPECTED_INDEXES)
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
