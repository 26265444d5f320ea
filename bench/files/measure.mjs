// The files view in Chromium with 1,000 files: mounting it until every row is
// painted, and scrolling its list a screen at a time (each step to the next painted
// frame). A frame at 60 Hz is 16.7 ms.
import { spawnSync } from 'node:child_process'
import os from 'node:os'
import { ROOT as repoRoot, launchChromium, servePage } from '../../tests/browser-e2e/timelineHarness.mjs'

const runs = Number(process.argv[2] ?? 5)

const built = spawnSync('npx', ['vite', 'build', '--logLevel', 'warn', '--config', 'src/dev/files/vite.config.ts'], {
  cwd: repoRoot,
  stdio: 'inherit',
})
if (built.status !== 0) throw new Error('building the files page failed')

const served = await servePage('dist-files')
const pageUrl = served.url.replace('/src/dev/timeline/', '/src/dev/files/')
const browser = await launchChromium()
const figures = { mount: [], stepP50: [], stepMax: [] }
const loads = []
let rows = 0
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]
try {
  for (let i = 0; i < runs; i++) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
    await page.goto(pageUrl)
    await page.waitForFunction(() => window.__files)
    figures.mount.push(await page.evaluate(() => window.__files.mount()))
    rows = await page.evaluate(() => window.__files.rows())
    const steps = await page.evaluate(() => window.__files.scroll())
    figures.stepP50.push(median(steps))
    figures.stepMax.push(Math.max(...steps))
    loads.push(os.loadavg()[0])
    await page.close()
  }
} finally {
  await browser.close()
  await served.close()
}

const fmt = (n) => n.toFixed(1).padStart(10)
console.log(`files: ${rows} rows, ${runs} runs, load avg ${median(loads).toFixed(1)}`)
console.log('figure                              median (ms)   max (ms)')
for (const [label, key] of [
  ['mount FilesView (rows painted)', 'mount'],
  ['scroll a screen, p50 of a run', 'stepP50'],
  ['scroll a screen, max of a run', 'stepMax'],
])
  console.log(`${label.padEnd(34)}${fmt(median(figures[key]))}${fmt(Math.max(...figures[key]))}`)
