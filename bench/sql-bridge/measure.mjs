// 10,000 message-sized rows inserted in statements of 26 rows (as the cache writes
// them: 999 bound values at most), then a 500-row select, once through the real
// shell's bridge from the page and once in-process with better-sqlite3 on the same
// statements, pragmas and row data; and the bare round trip of a one-value select,
// which separates the bridge's own cost from SQLite's. Prints both times and ratios.
// The page's clock has 1 ms steps, so the selects are also timed as one loop whose
// mean per select is exact to a twentieth of that; the reference is timed the same way.
import Database from 'better-sqlite3'
import fs from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'

import { startShell } from '../../tests/shell-e2e/harness.mjs'
import { BATCH, ROWS, batches, index, schema, select } from './rows.mjs'

const SELECTS = 20

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

function inProcess() {
  const dir = os.tmpdir()
  const file = path.join(dir, `orvendal-bench-${process.pid}.db`)
  const db = new Database(file)
  db.pragma('journal_mode = WAL')
  db.pragma('synchronous = NORMAL')
  db.exec(schema)
  db.exec(index)
  const t0 = performance.now()
  for (const b of batches) db.prepare(b.sql).run(...b.values)
  const insertMs = performance.now() - t0
  const trip = db.prepare('SELECT 1')
  const t1 = performance.now()
  for (let i = 0; i < 200; i++) trip.all()
  const tripMs = (performance.now() - t1) / 200
  const times = []
  let rows = 0
  const l0 = performance.now()
  for (let i = 0; i < SELECTS; i++) {
    const s = performance.now()
    rows = db.prepare(select).all(`chan-${i % 10}`).length
    times.push(performance.now() - s)
  }
  const selectMeanMs = (performance.now() - l0) / SELECTS
  db.close()
  return {
    insertMs,
    selectMs: median(times),
    selectMeanMs,
    rows,
    tripMs,
    cleanup: () => Promise.all(['', '-wal', '-shm'].map((x) => fs.rm(file + x, { force: true }))),
  }
}

async function throughBridge() {
  const shell = await startShell()
  try {
    await shell.waitForBridge()
    return await shell.driver.executeAsyncScript(
      `const [schema, index, batches, select, selects, done] = arguments;
       const invoke = window.__ORVENDAL_SHELL__.invoke;
       (async () => {
         const db = await invoke('plugin:sql|load', { db: 'sqlite:bench.db' });
         await invoke('plugin:sql|select', { db, query: 'PRAGMA synchronous = NORMAL', values: [] });
         await invoke('plugin:sql|execute', { db, query: schema, values: [] });
         await invoke('plugin:sql|execute', { db, query: index, values: [] });
         const t0 = performance.now();
         for (const b of batches) await invoke('plugin:sql|execute', { db, query: b.sql, values: b.values });
         const insertMs = performance.now() - t0;
         const times = [];
         let rows = 0;
         const l0 = performance.now();
         for (let i = 0; i < selects; i++) {
           const s = performance.now();
           rows = (await invoke('plugin:sql|select', { db, query: select, values: ['chan-' + (i % 10)] })).length;
           times.push(performance.now() - s);
         }
         const selectMeanMs = (performance.now() - l0) / selects;
         times.sort((a, b) => a - b);
         const trips = [];
         for (let i = 0; i < 200; i++) {
           const s = performance.now();
           await invoke('plugin:sql|select', { db, query: 'SELECT 1', values: [] });
           trips.push(performance.now() - s);
         }
         trips.sort((a, b) => a - b);
         done({ insertMs, selectMs: times[Math.floor(times.length / 2)], selectMeanMs, rows, tripMs: trips.reduce((a, b) => a + b) / trips.length });
       })().catch((e) => done({ error: String(e) }));`,
      schema,
      index,
      batches,
      select,
      SELECTS,
    )
  } finally {
    await shell.stop()
  }
}

const bridge = await throughBridge()
if (bridge.error) throw new Error(bridge.error)
const local = inProcess()
await local.cleanup()
if (bridge.rows !== 500 || local.rows !== 500) throw new Error(`expected 500 rows, got ${bridge.rows} / ${local.rows}`)

const line = (label, ours, ref) =>
  `${label.padEnd(44)}${ours.toFixed(3).padStart(12)}${ref.toFixed(3).padStart(18)}${(ours / ref).toFixed(1).padStart(8)}`
console.log(
  `${'figure'.padEnd(44)}${'bridge (ms)'.padStart(12)}${'in-process (ms)'.padStart(18)}${'ratio'.padStart(8)}`,
)
console.log(line(`insert ${ROWS} rows, ${batches.length} statements of ${BATCH}`, bridge.insertMs, local.insertMs))
console.log(line(`select 500 rows, median of ${SELECTS}`, bridge.selectMs, local.selectMs))
console.log(line(`select 500 rows, mean of the ${SELECTS} as one loop`, bridge.selectMeanMs, local.selectMeanMs))
console.log(line('round trip of SELECT 1, mean of 200', bridge.tripMs, local.tripMs))
