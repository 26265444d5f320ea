// Figures of the message cache through the page's whole path (task queue, row
// mapping, statement building, the SQL bridge) against the same SQL run on SQLite
// in-process. The bridge here is the test stand-in (real SQLite, no IPC), so the
// ratios are the cost of our own layers, not of the shell's transport.
import Database from 'better-sqlite3'
import { it } from 'vitest'
import { installFakeBridge } from '../../tests/fake-bridge'
import { installSqlPlugin } from '../../tests/fake-bridge/sql'
import { MESSAGE_CACHE_MIGRATIONS } from '../../src/data/cache/schema'
import { cacheRowToMessage } from '../../src/data/cache/rows'
import type { Message } from '../../src/types/message'

const MESSAGES = 100_000
const CHANNELS = 200
const WRITE_ROWS = 10_000
const WRITE_CALLS = 100
const PAGE_READS = 200

function message(i: number, channel = `c${i % CHANNELS}`): Message {
  return {
    id: `m${i}`,
    channel_id: channel,
    seq: Math.floor(i / CHANNELS) + 1,
    sender_id: `u${i % 17}`,
    sender_name: 'Sender Name',
    content: `message number ${i} with a little text in it`,
    created_at: '2026-01-02T03:04:05.000Z',
    reactions: i % 5 === 0 ? [{ emoji: '👍', count: 2, reacted: false }] : undefined,
  }
}

/** A database whose version was never written, holding the oldest layout with MESSAGES rows. */
function seedVersionZero(db: Database.Database): void {
  for (const s of MESSAGE_CACHE_MIGRATIONS[0].statements) db.exec(s)
  const insert = db.prepare(
    'INSERT INTO messages (id, channel_id, seq, sender_id, sender_name, content, created_at, reactions, cached_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
  )
  db.transaction(() => {
    for (let i = 0; i < MESSAGES; i++) {
      const m = message(i)
      insert.run(
        m.id,
        m.channel_id,
        m.seq,
        m.sender_id,
        m.sender_name,
        m.content,
        m.created_at,
        JSON.stringify(m.reactions ?? null),
        1,
      )
    }
  })()
  db.pragma('user_version = 0')
}

async function time(fn: () => unknown): Promise<number> {
  const start = performance.now()
  await fn()
  return performance.now() - start
}

const rows: [string, number, number][] = []
const report = (name: string, ours: number, reference: number) => rows.push([name, ours, reference])

it('message cache figures', async () => {
  console.warn = () => {}
  const { bridge, uninstall } = installFakeBridge()
  const sql = installSqlPlugin(bridge)
  const dbName = 'sqlite:orvendal_cache.db'

  // Migration, version 0 to 16 over MESSAGES messages: ours through the cache's open.
  // The owner is already this user's, so the open keeps the rows.
  seedVersionZero(sql.connection(dbName))
  sql.connection(dbName).exec("INSERT INTO meta VALUES ('user_id', 'u1'), ('api_base', 'http://localhost:8080')")
  const cache = await import('../../src/data/cache/messageCache')
  const ops = await import('../../src/data/cache/messages')
  const migrate = await time(() => cache.openMessageCache('u1'))
  const referenceDb = new Database(`${sql.dir}/reference.db`)
  referenceDb.pragma('journal_mode = WAL')
  referenceDb.pragma('synchronous = NORMAL')
  seedVersionZero(referenceDb)
  referenceDb.exec('SELECT COUNT(*) FROM messages') // same warm page cache as ours
  const migrateRef = await time(() =>
    referenceDb.transaction(() => {
      for (const step of MESSAGE_CACHE_MIGRATIONS) for (const s of step.statements) referenceDb.exec(s)
      referenceDb.pragma('user_version = 16')
    })(),
  )
  report(`open + migrate ${MESSAGES.toLocaleString('en')} msgs v0->16`, migrate, migrateRef)

  // The latest page of a channel (50 rows), read PAGE_READS times across channels.
  const latestSql = 'SELECT * FROM messages WHERE channel_id = ? AND thread_root_id IS NULL ORDER BY seq DESC LIMIT ?'
  const readOurs = await time(async () => {
    for (let i = 0; i < PAGE_READS; i++) await ops.readCachedChannel(`c${i % CHANNELS}`)
  })
  const latest = referenceDb.prepare(latestSql)
  const readRef = await time(() => {
    for (let i = 0; i < PAGE_READS; i++) latest.all(`c${i % CHANNELS}`, 50).map(cacheRowToMessage)
  })
  report(`latest page (50 rows), mean of ${PAGE_READS}`, readOurs / PAGE_READS, readRef / PAGE_READS)

  // WRITE_ROWS new rows through the queue, WRITE_CALLS calls queued at once.
  const perCall = WRITE_ROWS / WRITE_CALLS
  const batches = Array.from({ length: WRITE_CALLS }, (_, b) =>
    Array.from({ length: perCall }, (_, k) => message(MESSAGES + b * perCall + k, `w${b % 20}`)),
  )
  const writeOurs = await time(() => Promise.all(batches.map((batch, b) => ops.cacheMessages(`w${b % 20}`, batch))))
  const writeRef = await time(() => {
    for (const [b, batch] of batches.entries()) {
      const statements = ops.writeStatements(`w${b % 20}`, batch)
      referenceDb.transaction(() => {
        for (const s of statements) referenceDb.prepare(s.statement).run(...(s.values ?? []))
      })()
    }
  })
  report(`write ${WRITE_ROWS.toLocaleString('en')} rows in ${WRITE_CALLS} queued calls`, writeOurs, writeRef)

  referenceDb.close()
  await cache.closeMessageCache()
  sql.dispose()
  uninstall()

  const out = ['', 'figure                                        ours (ms)   in-process (ms)   ratio']
  for (const [name, ours, ref] of rows) {
    out.push(
      `${name.padEnd(44)} ${ours.toFixed(2).padStart(10)} ${ref.toFixed(2).padStart(17)} ${(ours / ref).toFixed(2).padStart(7)}`,
    )
  }
  process.stdout.write(out.join('\n') + '\n\n')
})
