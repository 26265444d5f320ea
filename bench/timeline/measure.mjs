// Builds the timeline development page, opens its benchmark mode in Chromium
// (the list over generated messages, no service) and prints the figures of each
// run and their medians.
import os from 'node:os'
import { buildPage, launchChromium, servePage } from '../../tests/browser-e2e/timelineHarness.mjs'

const count = Number(process.argv[2] ?? 10000)
const runs = Number(process.argv[3] ?? 3)

buildPage('http://localhost:8080')
const served = await servePage()
const browser = await launchChromium()
const results = []
try {
  for (let i = 0; i < runs; i++) {
    const page = await browser.newPage({ viewport: { width: 900, height: 800 } })
    page.setDefaultTimeout(300_000)
    await page.goto(`${served.url}#bench=${count}`)
    await page.waitForFunction(() => window.__bench)
    results.push(await page.evaluate(() => window.__bench))
    await page.close()
  }
} finally {
  await browser.close()
  await served.close()
}

const median = (key) => results.map((r) => r[key]).sort((a, b) => a - b)[Math.floor(results.length / 2)]
const fmt = (n) => n.toFixed(1).padStart(8)
console.log(
  `timeline over ${count} messages, Chromium ${browser.version?.() ?? ''}, ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`,
)
console.log(
  'run   rows (ms)  estimates (ms)  render (ms)  mount to paint (ms)  rows painted  frames  p50 (ms)  p95 (ms)  max (ms)',
)
results.forEach((r, i) =>
  console.log(
    `${String(i + 1).padEnd(4)}${fmt(r.rowsMs)}${fmt(r.estimatesMs).padStart(16)}${fmt(r.renderMs).padStart(13)}${fmt(r.mountMs).padStart(21)}${String(r.painted).padStart(14)}${String(r.frames).padStart(8)}${fmt(r.frameP50).padStart(10)}${fmt(r.frameP95).padStart(10)}${fmt(r.frameMax).padStart(10)}`,
  ),
)
console.log(
  `median${fmt(median('rowsMs')).slice(2)}${fmt(median('estimatesMs')).padStart(16)}${fmt(median('renderMs')).padStart(13)}${fmt(median('mountMs')).padStart(21)}${''.padStart(22)}${fmt(median('frameP50')).padStart(10)}${fmt(median('frameP95')).padStart(10)}`,
)
console.log('goals: rows <= 20 ms, mount to first painted rows <= 100 ms, scrolling p95 <= 16 ms')
