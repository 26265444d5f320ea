// Builds the timeline development page, opens its benchmark mode in Chromium
// (the list over generated messages, no service) and prints the figures of each
// run and their medians. TIMELINE_BUILDS="before:dist-a,after:dist-b" compares
// builds already made instead, taking turns run by run so that both see the
// same machine.
import os from 'node:os'
import { buildPage, launchChromium, servePage } from '../../tests/browser-e2e/timelineHarness.mjs'

const count = Number(process.argv[2] ?? 10000)
const runs = Number(process.argv[3] ?? 3)
const builds = (process.env.TIMELINE_BUILDS ?? '')
  .split(',')
  .filter(Boolean)
  .map((b) => b.split(':'))
if (builds.length === 0) {
  buildPage('http://localhost:8080')
  builds.push(['', 'dist-timeline'])
}

const served = await Promise.all(builds.map(([, folder]) => servePage(folder)))
// The page collects the garbage of the row figures before it mounts the list.
const browser = await launchChromium(['--js-flags=--expose-gc'])
const results = builds.map(() => [])
const loads = []
try {
  for (let i = 0; i < runs; i++) {
    for (let b = 0; b < builds.length; b++) {
      const page = await browser.newPage({ viewport: { width: 900, height: 800 } })
      page.setDefaultTimeout(300_000)
      await page.goto(`${served[b].url}#bench=${count}`)
      await page.waitForFunction(() => window.__bench)
      results[b].push(await page.evaluate(() => window.__bench))
      loads.push(os.loadavg()[0])
      await page.close()
    }
  }
} finally {
  await browser.close()
  await Promise.all(served.map((s) => s.close()))
}

const fmt = (n) => (n ?? NaN).toFixed(1).padStart(8)
const sortedLoads = [...loads].sort((a, b) => a - b)
console.log(
  `timeline over ${count} messages, Chromium ${browser.version?.() ?? ''}, ${os.cpus().length} cores, load ${sortedLoads[0].toFixed(1)} to ${sortedLoads[sortedLoads.length - 1].toFixed(1)} during the runs`,
)
builds.forEach(([name], b) => {
  const median = (key) => results[b].map((r) => r[key]).sort((x, y) => x - y)[Math.floor(results[b].length / 2)]
  if (name) console.log(`\n${name} (${builds[b][1]})`)
  console.log(
    'run   rows (ms)  rows min  estimates (ms)  render (ms)  first paint (ms)  mount to paint (ms)  rows painted  frames  p50 (ms)  p95 (ms)  max (ms)  step p50  step p95',
  )
  results[b].forEach((r, i) =>
    console.log(
      `${String(i + 1).padEnd(4)}${fmt(r.rowsMs)}${fmt(r.rowsMinMs).padStart(10)}${fmt(r.estimatesMs).padStart(16)}${fmt(r.renderMs).padStart(13)}${fmt(r.paintMs).padStart(18)}${fmt(r.mountMs).padStart(21)}${String(r.painted).padStart(14)}${String(r.frames).padStart(8)}${fmt(r.frameP50).padStart(10)}${fmt(r.frameP95).padStart(10)}${fmt(r.frameMax).padStart(10)}${fmt(r.workP50).padStart(10)}${fmt(r.workP95).padStart(10)}`,
    ),
  )
  console.log(
    `median${fmt(median('rowsMs')).slice(2)}${fmt(median('rowsMinMs')).padStart(10)}${fmt(median('estimatesMs')).padStart(16)}${fmt(median('renderMs')).padStart(13)}${fmt(median('paintMs')).padStart(18)}${fmt(median('mountMs')).padStart(21)}${''.padStart(22)}${fmt(median('frameP50')).padStart(10)}${fmt(median('frameP95')).padStart(10)}${''.padStart(10)}${fmt(median('workP50')).padStart(10)}${fmt(median('workP95')).padStart(10)}`,
  )
})
console.log('\ngoals: rows <= 20 ms, mount to first painted rows <= 100 ms, scrolling p95 <= 16 ms')
