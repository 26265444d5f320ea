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
const gc = '--js-flags=--expose-gc'
const browser = await launchChromium([gc])
// The same scroll once more in a browser whose frames are not held to the
// display's 60 Hz: headless Chromium starts the next frame as soon as the last
// one is done, so the interval between two frames is the time it took to make
// one (the frame-rate limit is the flag that counts; without a GPU there is no
// vsync of its own to turn off, the second flag only makes sure of it).
const unlimited = await launchChromium([gc, '--disable-frame-rate-limit', '--disable-gpu-vsync'])
const results = builds.map(() => [])
const loads = []

async function open(on, url) {
  const page = await on.newPage({ viewport: { width: 900, height: 800 } })
  page.setDefaultTimeout(300_000)
  await page.goto(url)
  return page
}

try {
  for (let i = 0; i < runs; i++) {
    for (let b = 0; b < builds.length; b++) {
      const page = await open(browser, `${served[b].url}#bench=${count}`)
      await page.waitForFunction(() => window.__bench)
      const figures = await page.evaluate(() => window.__bench)
      await page.close()
      // Phase "scroll": the mount, then the scroll, without the row figures.
      const free = await open(unlimited, `${served[b].url}#bench=${count}&phase=scroll`)
      await free.waitForFunction(() => window.__benchGo)
      await free.evaluate(() => window.__benchGo())
      await free.waitForFunction(() => window.__bench)
      const { frameP50, frameP95, frameMax } = await free.evaluate(() => window.__bench)
      await free.close()
      results[b].push({ ...figures, freeP50: frameP50, freeP95: frameP95, freeMax: frameMax })
      loads.push(os.loadavg()[0])
    }
  }
} finally {
  await Promise.all([browser.close(), unlimited.close()])
  await Promise.all(served.map((s) => s.close()))
}

// Column title, figure, whether it has a median, and whether it is a count (printed as it is).
const COLUMNS = [
  ['rows (ms)', 'rowsMs'],
  ['rows min', 'rowsMinMs'],
  ['estimates (ms)', 'estimatesMs'],
  ['render (ms)', 'renderMs'],
  ['first paint (ms)', 'paintMs'],
  ['static DOM (ms)', 'staticMs'],
  ['mount to paint (ms)', 'mountMs'],
  ['rows painted', 'painted', false, true],
  ['frames', 'frames', false, true],
  ['p50 (ms)', 'frameP50'],
  ['p95 (ms)', 'frameP95'],
  ['max (ms)', 'frameMax', false],
  ['step p50', 'workP50'],
  ['step p95', 'workP95'],
  ['free p50', 'freeP50'],
  ['free p95', 'freeP95'],
  ['free max', 'freeMax', false],
]
const cell = (n, title, isCount) =>
  (typeof n === 'number' && !isCount ? n.toFixed(1) : String(n ?? '')).padStart(Math.max(8, title.length))
const sortedLoads = [...loads].sort((a, b) => a - b)
console.log(
  `timeline over ${count} messages, Chromium ${browser.version?.() ?? ''}, ${os.cpus().length} cores, load ${sortedLoads[0].toFixed(1)} to ${sortedLoads[sortedLoads.length - 1].toFixed(1)} during the runs`,
)
builds.forEach(([name, folder], b) => {
  const median = (key) => results[b].map((r) => r[key]).sort((x, y) => x - y)[Math.floor(results[b].length / 2)]
  if (name) console.log(`\n${name} (${folder})`)
  console.log(['run   ', ...COLUMNS.map(([title]) => title.padStart(8))].join('  '))
  results[b].forEach((r, i) =>
    console.log(
      [String(i + 1).padEnd(6), ...COLUMNS.map(([title, key, , isCount]) => cell(r[key], title, isCount))].join('  '),
    ),
  )
  console.log(
    ['median', ...COLUMNS.map(([title, key, hasMedian = true]) => cell(hasMedian ? median(key) : '', title))].join(
      '  ',
    ),
  )
  console.log(`  runs of the first paint: ${results[b].map((r) => r.paintMs.toFixed(1)).join(' ')}`)
  const ratios = results[b].map((r) => r.paintMs / r.staticMs)
  console.log(
    `  opening the conversation (click to the newest rows painted) / the same rows as static DOM: ` +
      `${median('paintMs').toFixed(1)} / ${median('staticMs').toFixed(1)} ms, ratio per run ` +
      `${ratios.map((x) => x.toFixed(2)).join(' ')} (goal <= 1.5)`,
  )
})
console.log(
  "\nframes and p50/p95/max: intervals between frames at the display rate (60 Hz); step: each scroll step's own work;" +
    '\nfree: intervals between frames with the frame-rate limit off, the time to make each frame' +
    '\ngoals: rows <= 20 ms, mount to first painted rows <= 100 ms, scrolling p95 <= 16 ms',
)
