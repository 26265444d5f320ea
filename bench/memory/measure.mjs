#!/usr/bin/env node
// Memory over use in the real shell: the PSS of the whole process tree (the shell and
// WebKit's processes) signed in at rest, then after opening 20 conversations, scrolling
// through 5,000 of their messages and going back to the home screen, once it has
// settled. Drives the automated twin of the release build through WebDriver against
// the stand-in on 8080 (the address the front end is built for), seeded with 20
// channels of 300 messages each. Run through bench/memory/run. Prints figures only.
import { existsSync, readdirSync, readFileSync } from 'node:fs'
import fs from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import { By, Key } from 'selenium-webdriver'
import { startStandIn } from '../../tests/browser-e2e/harness.mjs'
import { makeProfile, portFree, repoRoot, signIn, startKeyring, startShell } from '../../tests/shell-e2e/harness.mjs'

const CONVERSATIONS = Number(process.argv[2] ?? 20)
const SCROLLED = Number(process.argv[3] ?? 5000)
const SETTLE_S = Number(process.env.ORVENDAL_BENCH_SETTLE ?? 60)
const SMAPS = !!process.env.ORVENDAL_BENCH_SMAPS
const REST_S = Number(process.env.ORVENDAL_BENCH_REST ?? 30)
// Also load the page afresh once settled and measure again after SETTLE_S: what the
// web process still holds then is not the page's, since none of its objects survive.
const RELOAD = !!process.env.ORVENDAL_BENCH_RELOAD
const t00 = Date.now()
const progress = (what) => process.stderr.write(`[${((Date.now() - t00) / 1000).toFixed(0)} s] ${what}\n`)
const PER_CHANNEL = Math.ceil(SCROLLED / CONVERSATIONS) + 50
const binary = process.env.ORVENDAL_AUTOMATED_BINARY ?? path.join(repoRoot, 'build/release/shell/orvendal-automated')
if (!existsSync(binary)) throw new Error(`no automated shell at ${binary} (scripts/build release builds it)`)
const releaseService = path.join(repoRoot, 'build/release/service/orvendal-service')
if (!process.env.ORVENDAL_SERVICE_BIN && existsSync(releaseService)) process.env.ORVENDAL_SERVICE_BIN = releaseService
if (!(await portFree(8080))) throw new Error('port 8080 is in use (run under flock /work/locks/port8080)')

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
const names = Array.from({ length: CONVERSATIONS }, (_, i) => `bench-${String(i + 1).padStart(2, '0')}`)

/** The demo seed with the benchmark's channels added, each holding PER_CHANNEL messages. */
async function writeSeed(dir) {
  const seed = JSON.parse(readFileSync(path.join(repoRoot, 'service/seed/demo.json'), 'utf8'))
  for (const name of names) {
    seed.channels.push({
      id: `c_${name.replace('-', '_')}`,
      team: 't_demo',
      name,
      created_by: 'u_owner',
      members: 'all',
    })
    seed.messages.channels.push({
      channel: `c_${name.replace('-', '_')}`,
      count: PER_CHANNEL,
      thread_every: 15,
      replies: 2,
      react_every: 7,
      mention_every: 11,
    })
  }
  const file = path.join(dir, 'seed.json')
  await fs.writeFile(file, JSON.stringify(seed))
  return file
}

/**
 * PSS of a process and all its descendants, in KiB, with the share of each kind of process, and
 * of it the anonymous memory (heaps, painted buffers): the libraries' share of a PSS moves with
 * whatever else on the machine maps them (another WebKit program starting or ending moves ours
 * by tens of MiB), the anonymous share only with what the tree itself holds.
 */
function treePss(pid) {
  const byName = {}
  let total = 0
  let anonymous = 0
  const todo = [pid]
  while (todo.length) {
    const p = todo.pop()
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').split('\n')
      const field = (name) =>
        rollup.filter((l) => l.startsWith(`${name}:`)).reduce((sum, l) => sum + Number(l.split(/\s+/)[1]), 0)
      const pss = field('Pss')
      const name = readFileSync(`/proc/${p}/comm`, 'utf8').trim()
      byName[name] = (byName[name] ?? 0) + pss
      total += pss
      anonymous += field('Pss_Anon') + field('Pss_Shmem')
      for (const task of readdirSync(`/proc/${p}/task`))
        todo.push(...readFileSync(`/proc/${p}/task/${task}/children`, 'utf8').split(/\s+/).filter(Boolean).map(Number))
    } catch {
      // The process ended while it was read.
    }
  }
  return { total, anonymous, byName }
}

/** PSS in KiB of each mapping (file name, or [heap], [stack], anonymous) of the tree's processes of one name. */
function mappings(pid, comm) {
  const out = {}
  const todo = [pid]
  while (todo.length) {
    const p = todo.pop()
    try {
      for (const task of readdirSync(`/proc/${p}/task`))
        todo.push(...readFileSync(`/proc/${p}/task/${task}/children`, 'utf8').split(/\s+/).filter(Boolean).map(Number))
      if (readFileSync(`/proc/${p}/comm`, 'utf8').trim() !== comm) continue
      let name = ''
      for (const line of readFileSync(`/proc/${p}/smaps`, 'utf8').split('\n')) {
        if (/^[0-9a-f]+-[0-9a-f]+ /.test(line)) name = line.split(/\s+/).slice(5).join(' ') || '[anonymous]'
        else if (line.startsWith('Pss:')) out[name] = (out[name] ?? 0) + Number(line.split(/\s+/)[1])
      }
    } catch {
      // The process ended while it was read.
    }
  }
  return out
}

/** The shell the driver started: the driver's child. */
function shellPid(shell) {
  const children = readFileSync(`/proc/${shell.driverProcess.pid}/task/${shell.driverProcess.pid}/children`, 'utf8')
  const pid = Number(children.trim().split(/\s+/)[0])
  if (!pid) throw new Error('the shell process was not found')
  return pid
}

/** The median of three samples a second apart of the shell's process tree. */
async function measure(shell) {
  const pid = shellPid(shell)
  const samples = []
  for (let i = 0; i < 3; i++) {
    samples.push(treePss(pid))
    await sleep(1000)
  }
  samples.sort((a, b) => a.total - b.total)
  return samples[1]
}

const visibleIds = `return [...document.querySelectorAll('.chat-view [data-message-id]')].map((e) => e.dataset.messageId)`

/** Opens a conversation from the sidebar and scrolls up a screen at a time until `want` messages were shown. */
async function readConversation(shell, name, want) {
  const button = await shell.driver.findElement(
    By.xpath(`//nav[@aria-label="Channels"]//button[.//*[normalize-space()="${name}"] or normalize-space()="${name}"]`),
  )
  await button.click()
  await shell.waitFor(
    `return location.pathname.includes('c_${name.replace('-', '_')}') && document.querySelectorAll('.chat-view [data-message-id]').length > 5`,
    { timeoutMs: 30000, message: `the conversation ${name}` },
  )
  const seen = new Set()
  let still = 0
  while (seen.size < want && still < 40) {
    const before = seen.size
    for (const id of await shell.script(visibleIds)) seen.add(id)
    await shell.script(`const s = document.querySelector('.chat-view .scroller'); s.scrollTop -= s.clientHeight * 0.8`)
    await sleep(120)
    still = seen.size === before ? still + 1 : 0
  }
  return seen.size
}

const work = await fs.mkdtemp(path.join(os.tmpdir(), 'orvendal-bench-memory-'))
const service = await startStandIn({ port: 8080, args: ['--seed', await writeSeed(work)] })
const profile = await makeProfile(path.join(work, 'home'))
const keyring = await startKeyring(profile.env)
const kept = { ...profile, remove: async () => {} }
let shell = null
try {
  // Signed in once, as a user who starts the client later: the measured start opens signed in.
  shell = await startShell({ binary, profile: kept })
  progress('signing in')
  await signIn(shell, service)
  await shell.waitFor(`return !!document.querySelector('nav[aria-label="Channels"] button')`, {
    timeoutMs: 60000,
    message: "the team's rooms",
  })
  await sleep(3000)
  await shell.stop()
  shell = await startShell({ binary, profile: kept })
  await shell.waitFor(`return !!document.querySelector('nav[aria-label="Channels"] button')`, {
    timeoutMs: 60000,
    message: 'the signed-in home screen',
  })
  await sleep(REST_S * 1000)
  const rest = await measure(shell)
  const restMaps = SMAPS ? mappings(shellPid(shell), 'WebKitWebProces') : null
  progress(`at rest: ${(rest.total / 1024).toFixed(1)} MiB`)
  const load0 = os.loadavg()[0]

  let scrolled = 0
  const per = Math.ceil(SCROLLED / CONVERSATIONS)
  const t0 = Date.now()
  for (const name of names) {
    const shown = await readConversation(shell, name, per)
    scrolled += shown
    progress(`${name}: ${shown} messages shown`)
  }
  const used = await measure(shell)
  await shell.driver.actions().sendKeys(Key.ESCAPE).perform()
  await shell.waitFor(`return location.pathname === '/home'`, { message: 'the home screen' })
  const back = await measure(shell)
  progress(`back home: ${(back.total / 1024).toFixed(1)} MiB`)
  const settledAt = []
  let waited = 0
  for (const s of new Set([Math.min(30, SETTLE_S), SETTLE_S])) {
    await sleep((s - waited) * 1000)
    waited = s
    settledAt.push([s, await measure(shell)])
    progress(`${s} s later: ${(settledAt.at(-1)[1].total / 1024).toFixed(1)} MiB`)
  }
  let reloaded = null
  if (RELOAD) {
    await shell.driver.navigate().refresh()
    await shell.waitFor(`return location.pathname === '/home'`, { message: 'the home screen after the reload' })
    await sleep(SETTLE_S * 1000)
    reloaded = await measure(shell)
    progress(`reloaded, ${SETTLE_S} s later: ${(reloaded.total / 1024).toFixed(1)} MiB`)
  }
  const load1 = os.loadavg()[0]
  if (restMaps) {
    // Where the web process grew: the mappings with the largest rise, for finding what holds memory.
    const now = mappings(shellPid(shell), 'WebKitWebProces')
    const rises = Object.keys({ ...restMaps, ...now })
      .map((k) => [k, (now[k] ?? 0) - (restMaps[k] ?? 0)])
      .sort((a, b) => b[1] - a[1])
    for (const [k, d] of rises.slice(0, 12)) progress(`web process ${k}: ${(d / 1024).toFixed(1)} MiB more`)
  }

  const mib = (kib) => (kib / 1024).toFixed(1).padStart(8)
  console.log(
    `memory over use: ${CONVERSATIONS} conversations opened, ${scrolled} messages shown while scrolling ` +
      `(${((Date.now() - t0) / 1000).toFixed(0)} s), load average ${load0.toFixed(1)} then ${load1.toFixed(1)}`,
  )
  console.log('PSS of the process tree (MiB, median of 3 samples)')
  const rows = [
    [`signed in, ${REST_S} s at rest`, rest],
    ['after the conversations', used],
    ['back on the home screen', back],
    ...settledAt.map(([s, m]) => [`home screen, ${s} s later`, m]),
    ...(reloaded ? [[`page reloaded, ${SETTLE_S} s later`, reloaded]] : []),
  ]
  const kinds = Object.keys(Object.assign({}, ...rows.map(([, m]) => m.byName))).sort()
  console.log(
    `${'state'.padEnd(28)}${'total'.padStart(8)}${kinds.map((k) => k.slice(0, 15).padStart(17)).join('')}${'anonymous'.padStart(11)}`,
  )
  for (const [label, m] of rows)
    console.log(
      `${label.padEnd(28)}${mib(m.total)}${kinds.map((k) => mib(m.byName[k] ?? 0).padStart(17)).join('')}${mib(m.anonymous).padStart(11)}`,
    )
  const last = settledAt.at(-1)[1]
  console.log(
    `ratio settled / at rest: ${(last.total / rest.total).toFixed(2)} (goal <= 1.10); ` +
      `anonymous memory alone ${(last.anonymous / rest.anonymous).toFixed(2)}`,
  )
} finally {
  await shell?.stop().catch(() => undefined)
  keyring.kill()
  await service.stop()
  await fs.rm(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
}
