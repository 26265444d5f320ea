// The page's own share of memory over use, in Chromium: the JavaScript heap after a
// forced collection and the DOM's counters, at rest and after reading conversations
// as bench/memory/run does. What stays after a collection is held by the page (its
// stores, caches or a leak), not by the engine. Usage: node bench/memory/heap.mjs
// [conversations=6] [messages=1500]; needs a fresh `npm run build` (dist/).
import fs from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import { readFileSync } from 'node:fs'
import { chromium } from 'playwright-core'
import { signInAs, waitForChannelList } from '../../tests/browser-e2e/flows.mjs'
import {
  CHROMIUM_ARGS,
  repoRoot,
  routeToStandIn,
  serveWebBuild,
  startStandIn,
} from '../../tests/browser-e2e/harness.mjs'

const CONVERSATIONS = Number(process.argv[2] ?? 6)
const SCROLLED = Number(process.argv[3] ?? 1500)
const per = Math.ceil(SCROLLED / CONVERSATIONS)
const names = Array.from({ length: CONVERSATIONS }, (_, i) => `bench-${String(i + 1).padStart(2, '0')}`)
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

process.env.ORVENDAL_SERVICE_BIN ??= path.join(repoRoot, 'build/release/service/orvendal-service')
const work = await fs.mkdtemp(path.join(os.tmpdir(), 'orvendal-bench-heap-'))
const seed = JSON.parse(readFileSync(path.join(repoRoot, 'service/seed/demo.json'), 'utf8'))
for (const name of names) {
  const id = `c_${name.replace('-', '_')}`
  seed.channels.push({ id, team: 't_demo', name, created_by: 'u_owner', members: 'all' })
  seed.messages.channels.push({
    channel: id,
    count: per + 50,
    thread_every: 15,
    replies: 2,
    react_every: 7,
    mention_every: 11,
  })
}
await fs.writeFile(path.join(work, 'seed.json'), JSON.stringify(seed))
const service = await startStandIn({ args: ['--seed', path.join(work, 'seed.json')] })
const web = await serveWebBuild()
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: [...CHROMIUM_ARGS, '--js-flags=--expose-gc'],
})
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  await routeToStandIn(context, service)
  const page = await context.newPage()
  const cdp = await context.newCDPSession(page)
  async function sample(label) {
    for (let i = 0; i < 3; i++) {
      await cdp.send('HeapProfiler.collectGarbage')
      await sleep(300)
    }
    const heap = await cdp.send('Runtime.getHeapUsage')
    const dom = await cdp.send('Memory.getDOMCounters')
    console.log(
      `${label.padEnd(28)} JS heap used ${(heap.usedSize / 2 ** 20).toFixed(1).padStart(6)} MiB` +
        `  nodes ${String(dom.nodes).padStart(7)}  listeners ${String(dom.jsEventListeners).padStart(6)}  documents ${dom.documents}`,
    )
  }
  /** With ORVENDAL_BENCH_HEAP_SNAPSHOT=<prefix>, writes <prefix>-<label>.heapsnapshot (at rest and back home). */
  async function snapshot(label) {
    const prefix = process.env.ORVENDAL_BENCH_HEAP_SNAPSHOT
    if (!prefix) return
    const chunks = []
    const take = (e) => chunks.push(e.chunk)
    cdp.on('HeapProfiler.addHeapSnapshotChunk', take)
    await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false })
    cdp.off('HeapProfiler.addHeapSnapshotChunk', take)
    await fs.writeFile(`${prefix}-${label}.heapsnapshot`, chunks.join(''))
  }
  await page.goto(web.origin + '/')
  await signInAs(page, service)
  await waitForChannelList(page)
  await sleep(3000)
  await sample('signed in, at rest')
  await snapshot('rest')
  for (const name of names) {
    await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name }).first().click()
    await page.waitForFunction(() => document.querySelectorAll('.chat-view [data-message-id]').length > 5)
    const seen = new Set()
    let still = 0
    while (seen.size < per && still < 40) {
      const before = seen.size
      for (const id of await page.evaluate(() =>
        [...document.querySelectorAll('.chat-view [data-message-id]')].map((e) => e.dataset.messageId),
      ))
        seen.add(id)
      await page.evaluate(() => {
        const s = document.querySelector('.chat-view .scroller')
        s.scrollTop -= s.clientHeight * 0.8
      })
      await sleep(120)
      still = seen.size === before ? still + 1 : 0
    }
    if (process.env.ORVENDAL_BENCH_EACH) await sample(`after ${name} (${seen.size})`)
  }
  await sample('after the conversations')
  await page.keyboard.press('Escape')
  await page.waitForURL((u) => u.pathname === '/home')
  await sleep(2000)
  await sample('back on the home screen')
  await snapshot('home')
} finally {
  await browser.close()
  await web.stop()
  await service.stop()
  await fs.rm(work, { recursive: true, force: true })
}
