// The cache database survives the process being killed in the middle of writing:
// the page writes batches of rows the way the cache does (BEGIN IMMEDIATE, one
// multi-row insert, COMMIT as separate commands), the shell gets SIGKILL while it
// writes, and a restarted shell finds a sound database holding whole batches only.
import assert from 'node:assert/strict'
import fs from 'node:fs/promises'
import { test } from 'node:test'

import { makeProfile, shellBinary, startShell } from './harness.mjs'

const DB = 'sqlite:orvendal_cache.db'
const ROWS_PER_BATCH = 26
const CONTENT = 'x'.repeat(500)
/** Batches committed before the kill; the writer goes on until the process dies. */
const BEFORE_KILL = 8

/** The shell process of a session: the binary's process running with this profile's HOME. */
async function shellProcess(shell, binary) {
  if (shell.shellPid) return shell.shellPid
  for (const entry of await fs.readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const exe = await fs.readlink(`/proc/${entry}/exe`)
      const environ = await fs.readFile(`/proc/${entry}/environ`, 'utf8')
      if (exe === binary && environ.split('\0').includes(`HOME=${shell.dirs.home}`)) return Number(entry)
    } catch {
      // Gone, or not ours to read.
    }
  }
  throw new Error('shell process not found')
}

async function openCache(shell) {
  await shell.waitForBridge()
  assert.deepEqual(await shell.invoke('plugin:sql|load', { db: DB }), { ok: DB })
  await shell.invokeOk('plugin:sql|select', { db: DB, query: 'PRAGMA journal_mode = WAL', values: [] })
  await shell.invokeOk('plugin:sql|select', { db: DB, query: 'PRAGMA synchronous = NORMAL', values: [] })
}

test('a shell killed mid-write reopens its cache with every committed batch whole', async () => {
  const profile = await makeProfile()
  try {
    const first = await startShell({ profile })
    let committed
    try {
      await openCache(first)
      await first.invokeOk('plugin:sql|execute', {
        db: DB,
        query:
          'CREATE TABLE IF NOT EXISTS messages (id TEXT PRIMARY KEY NOT NULL, batch INTEGER NOT NULL, content TEXT NOT NULL)',
        values: [],
      })
      // The writer runs in the page until the process dies under it.
      await first.script(
        `const [db, rows, content] = arguments
         const invoke = (query, values = []) => window.__ORVENDAL_SHELL__.invoke('plugin:sql|execute', { db, query, values })
         window.__committed = 0
         ;(async () => {
           for (let batch = 0; ; batch++) {
             const values = []
             for (let i = 0; i < rows; i++) values.push('b' + batch + '-' + i, batch, content)
             await invoke('BEGIN IMMEDIATE')
             await invoke('INSERT INTO messages (id, batch, content) VALUES ' + Array(rows).fill('(?, ?, ?)').join(', '), values)
             await invoke('COMMIT')
             window.__committed = batch + 1
           }
         })()`,
        DB,
        ROWS_PER_BATCH,
        CONTENT,
      )
      committed = await first.waitFor(`return window.__committed >= ${BEFORE_KILL} && window.__committed`, {
        message: `${BEFORE_KILL} committed batches`,
        timeoutMs: 60000,
      })
      process.kill(await shellProcess(first, shellBinary()), 'SIGKILL')
    } finally {
      await first.stop()
    }

    const second = await startShell({ profile })
    try {
      await openCache(second)
      const select = (query) => second.invokeOk('plugin:sql|select', { db: DB, query, values: [] })
      assert.deepEqual(await select('PRAGMA integrity_check'), [{ integrity_check: 'ok' }])
      const batches = await select(
        'SELECT batch, COUNT(*) AS n, MIN(LENGTH(content)) AS shortest FROM messages GROUP BY batch ORDER BY batch',
      )
      assert.ok(batches.length >= committed, `${batches.length} batches found, ${committed} had committed`)
      batches.forEach((b, i) => assert.deepEqual(b, { batch: i, n: ROWS_PER_BATCH, shortest: CONTENT.length }))
    } finally {
      await second.stop()
    }
  } finally {
    await profile.remove()
  }
})
