// The list screens in Chromium over 1,000 rooms and 1,000 direct conversations:
// mounting the home view and the direct list, and the channel search's time per
// keystroke (input to the next painted frame). A frame at 60 Hz is 16.7 ms. Each
// run's page is fresh, so its first figures include the engine's first compiling
// of the code they run; the "again" figures repeat the home view's mount and the
// search on the same page afterwards, the state of an app that has been in use.
import { spawnSync } from 'node:child_process'
import os from 'node:os'
import { ROOT as repoRoot, launchChromium, servePage } from '../../tests/browser-e2e/timelineHarness.mjs'

const runs = Number(process.argv[2] ?? 5)
const QUERY = 'design-1'

const built = spawnSync('npx', ['vite', 'build', '--logLevel', 'warn', '--config', 'src/dev/lists/vite.config.ts'], {
  cwd: repoRoot,
  stdio: 'inherit',
})
if (built.status !== 0) throw new Error('building the lists page failed')

const served = await servePage('dist-lists')
const pageUrl = served.url.replace('/src/dev/timeline/', '/src/dev/lists/')
const browser = await launchChromium()
const figures = { home: [], dm: [], keyP50: [], keyMax: [], homeAgain: [], keyMaxAgain: [] }
const loads = []
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]
try {
  for (let i = 0; i < runs; i++) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
    await page.goto(pageUrl)
    await page.waitForFunction(() => window.__lists)
    figures.home.push(await page.evaluate(() => window.__lists.home()))
    figures.dm.push(await page.evaluate(() => window.__lists.dm()))
    const keys = await page.evaluate((q) => window.__lists.search(q), QUERY)
    figures.keyP50.push(median(keys))
    figures.keyMax.push(Math.max(...keys))
    figures.homeAgain.push(await page.evaluate(() => window.__lists.home()))
    figures.keyMaxAgain.push(Math.max(...(await page.evaluate((q) => window.__lists.search(q), QUERY))))
    loads.push(os.loadavg()[0])
    await page.close()
  }
} finally {
  await browser.close()
  await served.close()
}

const fmt = (n) => n.toFixed(1).padStart(10)
console.log(
  `lists: 1,000 rooms + 1,000 directs, ${runs} runs, search typed "${QUERY}", load avg ${median(loads).toFixed(1)}`,
)
console.log('figure                              median (ms)   max (ms)')
for (const [label, key] of [
  ['mount HomeView (to painted frame)', 'home'],
  ['mount DirectMessageView', 'dm'],
  ['search keystroke, p50 of a run', 'keyP50'],
  ['search keystroke, max of a run', 'keyMax'],
  ['mount HomeView again', 'homeAgain'],
  ['search again, max of a run', 'keyMaxAgain'],
])
  console.log(`${label.padEnd(34)}${fmt(median(figures[key]))}${fmt(Math.max(...figures[key]))}`)
