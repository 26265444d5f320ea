#!/usr/bin/env node
// Where a cold start's time goes: the shell's own time until its page starts
// loading, the page's document and script, and the page's start-up steps (the
// `boot:` marks of src/bootstrap.ts), each from the process's start. Drives the
// automated twin of the release build (same page, same shell) through WebDriver.
//   bench/startup/boot_profile.mjs [runs=3]             fresh profiles: the sign-in page
//   bench/startup/boot_profile.mjs [runs=3] --signed-in a profile signed in once (the stand-in on 8080)
// Run under scripts/with-display (the bench's run does). Prints figures only.
import { spawnSync } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import fs from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import { makeProfile, repoRoot, startKeyring, startShell } from '../../tests/shell-e2e/harness.mjs'

const runs = Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 3)
const signedIn = process.argv.includes('--signed-in')
const binary = process.env.ORVENDAL_AUTOMATED_BINARY ?? path.join(repoRoot, 'build/release/shell/orvendal-automated')
if (!existsSync(binary)) throw new Error(`no automated shell at ${binary} (scripts/build release builds it)`)

const ticks = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim()) || 100
const bootTime = Number(/^btime (\d+)$/m.exec(readFileSync('/proc/stat', 'utf8'))[1]) * 1000

/** The process's start in epoch milliseconds (to the kernel's clock tick). */
function processStart(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
  return bootTime + (Number(fields[19]) * 1000) / ticks
}

// The screen's element and the paint entry: the element can be in the page a
// frame before it is painted.
const PAINTED = `performance.getEntriesByType('paint').length > 0`
const READY = signedIn
  ? `return !!document.querySelector('nav[aria-label="Channels"] button') && ${PAINTED}`
  : `return !!document.querySelector('input[type="tel"]') && ${PAINTED}`

const COLLECT = `
  const nav = performance.getEntriesByType('navigation')[0] ?? {}
  const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null
  const scripts = performance.getEntriesByType('resource').filter((r) => r.initiatorType === 'script' || r.name.endsWith('.js'))
  const paint = Object.fromEntries(performance.getEntriesByType('paint').map((p) => [p.name, p.startTime]))
  return {
    origin: performance.timeOrigin,
    response: nav.responseEnd ?? null,
    scriptsLoaded: scripts.length ? Math.max(...scripts.map((r) => r.responseEnd)) : null,
    interactive: nav.domInteractive ?? null,
    loaded: nav.loadEventStart || null,
    start: at('boot:start'), preferences: at('boot:preferences'), session: at('boot:session'), mounted: at('boot:mounted'),
    // Any other step marked on the way (boot:<name>), in the order reached.
    extra: Object.fromEntries(performance.getEntriesByType('mark')
      .filter((m) => m.name.startsWith('boot:') && !['boot:start', 'boot:preferences', 'boot:session', 'boot:mounted'].includes(m.name))
      .map((m) => [m.name.slice(5), m.startTime])),
    firstPaint: paint['first-contentful-paint'] ?? paint['first-paint'] ?? null,
    anyPaint: paint['first-paint'] ?? null,
    ready: performance.now(),
  }`

/** The shell the driver started: the driver's child. */
function shellPidOf(shell) {
  const out = spawnSync('ps', ['-o', 'pid=', '--ppid', String(shell.driverProcess.pid)], { encoding: 'utf8' })
  const pid = Number(out.stdout.trim().split(/\s+/)[0])
  if (!pid) throw new Error('the shell process was not found')
  return pid
}

async function once(profile) {
  const shell = await startShell({ binary, profile })
  try {
    const started = processStart(shellPidOf(shell))
    await shell.waitFor(READY, { timeoutMs: 60000, message: 'the first screen' })
    const t = await shell.script(COLLECT)
    const since = (v) => (v === null ? null : Math.round(t.origin + v - started))
    return {
      'page load starts': Math.round(t.origin - started),
      'document received': since(t.response),
      'scripts received': since(t.scriptsLoaded),
      'document parsed': since(t.interactive),
      'load event': since(t.loaded),
      'start-up begins': since(t.start),
      'preferences read': since(t.preferences),
      'session restored': since(t.session),
      mounted: since(t.mounted),
      ...Object.fromEntries(Object.entries(t.extra).map(([name, v]) => [name, since(v)])),
      'first paint': since(t.anyPaint),
      'first contentful paint': since(t.firstPaint),
      'screen found (poll)': since(t.ready),
    }
  } finally {
    await shell.stop()
  }
}

let keyring = null
let prepared = null
if (signedIn) {
  prepared = await fs.mkdtemp(path.join(os.tmpdir(), 'orvendal-boot-'))
  const { env } = await makeProfile(prepared)
  keyring = await startKeyring(env)
  const prep = spawnSync(process.execPath, [path.join(repoRoot, 'bench/startup/prepare_profile.mjs'), prepared], {
    env: { ...process.env, ORVENDAL_SHELL_BINARY: binary },
    stdio: 'inherit',
  })
  if (prep.status !== 0) throw new Error('signing the profile in failed')
}

const results = []
try {
  for (let i = 0; i < runs; i++) {
    const profile = prepared ? { ...(await makeProfile(prepared)), remove: async () => {} } : undefined
    results.push(await once(profile))
  }
} finally {
  keyring?.kill()
  if (prepared) await fs.rm(prepared, { recursive: true, force: true })
}

const median = (values) => {
  const v = values.filter((x) => x !== null).sort((a, b) => a - b)
  return v.length ? v[Math.floor(v.length / 2)] : null
}
console.log(
  `${signedIn ? 'signed-in start' : 'first start (fresh profile)'}, ms from the shell process's start, median of ${runs}:`,
)
// In the order the steps were reached (the marked ones come in any order).
const steps = [...new Set(results.flatMap((r) => Object.keys(r)))].map((step) => ({
  step,
  m: median(results.map((r) => r[step] ?? null)),
}))
steps.sort((a, b) => (a.m ?? Infinity) - (b.m ?? Infinity))
for (const { step, m } of steps) {
  console.log(
    `  ${step.padEnd(24)}${m === null ? '—' : String(m).padStart(7)}   (${results.map((r) => r[step] ?? '—').join(', ')})`,
  )
}
