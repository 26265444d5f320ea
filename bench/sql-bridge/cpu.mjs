// The CPU time of a 500-row select: all threads of the shell and of its web view's
// processes (from /proc) around a loop of selects in one session, against the CPU
// time of the same selects in-process (better-sqlite3). On a busy shared machine the
// wall times of the other figures move by 2x between runs; work done per select
// moves far less. Prints wall and CPU milliseconds per select.
// Run: scripts/with-display node bench/sql-bridge/cpu.mjs [selects = 300]
import Database from 'better-sqlite3'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'

import { repoRoot, startShell } from '../../tests/shell-e2e/harness.mjs'
import { batches, index, schema, select } from './rows.mjs'

const selects = Number(process.argv[2] ?? 300)
// As bench/sql-bridge/run: the release build unless told otherwise.
process.env.ORVENDAL_SHELL_BINARY ??= path.join(repoRoot, 'build/release/shell/orvendal-automated')
const tick = 1000 / Number(execFileSync('getconf', ['CLK_TCK']).toString())

// User and system time of these processes (all their threads), in ms.
const cpuMs = (pids) =>
  pids.reduce((sum, pid) => {
    const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')
    return sum + (Number(fields[11]) + Number(fields[12])) * tick
  }, 0)
const children = (pid) => {
  try {
    return execFileSync('pgrep', ['-P', String(pid)])
      .toString()
      .trim()
      .split('\n')
      .map(Number)
  } catch {
    return []
  }
}

async function throughBridge() {
  const shell = await startShell()
  try {
    await shell.waitForBridge()
    await shell.driver.manage().setTimeouts({ script: 600000 })
    const loop = (n, rows) =>
      shell.driver.executeAsyncScript(
        `const [schema, index, batches, select, n, done] = arguments;
         const invoke = window.__ORVENDAL_SHELL__.invoke;
         (async () => {
           const db = await invoke('plugin:sql|load', { db: 'sqlite:cpu.db' });
           if (batches.length) {
             await invoke('plugin:sql|select', { db, query: 'PRAGMA synchronous = NORMAL', values: [] });
             await invoke('plugin:sql|execute', { db, query: schema, values: [] });
             await invoke('plugin:sql|execute', { db, query: index, values: [] });
             for (const b of batches) await invoke('plugin:sql|execute', { db, query: b.sql, values: b.values });
           }
           const t0 = performance.now();
           for (let i = 0; i < n; i++) await invoke('plugin:sql|select', { db, query: select, values: ['chan-' + (i % 10)] });
           done((performance.now() - t0) / n);
         })().catch((e) => done(String(e)));`,
        schema,
        index,
        rows,
        select,
        n,
      )
    await loop(20, batches)
    const shellPid = shell.shellPid ?? children(shell.driverProcess.pid)[0]
    const pids = [shellPid, ...children(shellPid)]
    const c0 = cpuMs(pids)
    const wallMs = await loop(selects, [])
    if (typeof wallMs !== 'number') throw new Error(wallMs)
    return { wallMs, cpuMs: (cpuMs(pids) - c0) / selects }
  } finally {
    await shell.stop()
  }
}

function inProcess() {
  const file = path.join(os.tmpdir(), `orvendal-bench-cpu-${process.pid}.db`)
  const db = new Database(file)
  try {
    db.pragma('journal_mode = WAL')
    db.pragma('synchronous = NORMAL')
    db.exec(schema)
    db.exec(index)
    for (const b of batches) db.prepare(b.sql).run(...b.values)
    for (let i = 0; i < 20; i++) db.prepare(select).all(`chan-${i % 10}`)
    const u0 = process.cpuUsage()
    const t0 = performance.now()
    for (let i = 0; i < selects; i++) db.prepare(select).all(`chan-${i % 10}`)
    const wallMs = (performance.now() - t0) / selects
    const u = process.cpuUsage(u0)
    return { wallMs, cpuMs: (u.user + u.system) / 1000 / selects }
  } finally {
    db.close()
    for (const x of ['', '-wal', '-shm']) fs.rmSync(file + x, { force: true })
  }
}

const bridge = await throughBridge()
const local = inProcess()
const line = (label, ours, ref) =>
  `${label.padEnd(44)}${ours.toFixed(2).padStart(12)}${ref.toFixed(2).padStart(18)}${(ours / ref).toFixed(1).padStart(8)}`
console.log(
  `${'500-row select, mean of ' + selects}`.padEnd(44) +
    'bridge (ms)'.padStart(12) +
    'in-process (ms)'.padStart(18) +
    'ratio'.padStart(8),
)
console.log(line('  wall time', bridge.wallMs, local.wallMs))
console.log(line('  CPU time, all threads', bridge.cpuMs, local.cpuMs))
console.log(`load average ${os.loadavg()[0].toFixed(1)}`)
