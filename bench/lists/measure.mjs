// The list screens in Chromium over 1,000 rooms and 1,000 direct conversations:
// mounting the home view and the direct list, and the channel search's time per
// keystroke (input to the next painted frame). A frame at 60 Hz is 16.7 ms. Each
// run's page is fresh, so its first figures include the engine's first compiling
// of the code they run; the "again" figures repeat the home view's mount and the
// search on the same page afterwards, the state of an app that has been in use.
// LISTS_BUILDS="before:dist-lists-a,after:dist-lists" compares builds already made
// instead, their pages taking turns run by run so that both see the same machine;
// it prints each figure's median and fastest run per build.
import { spawnSync } from 'node:child_process'
import os from 'node:os'
import { ROOT as repoRoot, launchChromium, servePage } from '../../tests/browser-e2e/timelineHarness.mjs'

const runs = Number(process.argv[2] ?? 5)
const QUERY = 'design-1'

const builds = (process.env.LISTS_BUILDS ?? '')
  .split(',')
  .filter(Boolean)
  .map((b) => b.split(':'))
if (builds.length === 0) {
  const built = spawnSync('npx', ['vite', 'build', '--logLevel', 'warn', '--config', 'src/dev/lists/vite.config.ts'], {
    cwd: repoRoot,
    stdio: 'inherit',
  })
  if (built.status !== 0) throw new Error('building the lists page failed')
  builds.push(['', 'dist-lists'])
}

const served = await Promise.all(builds.map(([, folder]) => servePage(folder)))
const browser = await launchChromium(['--js-flags=--expose-gc'])
const KEYS = ['home', 'dm', 'keyP50', 'keyMax', 'homeAgain', 'keyMaxAgain']
const results = builds.map(() => Object.fromEntries(KEYS.map((k) => [k, []])))
const loads = []
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]
try {
  for (let i = 0; i < runs; i++) {
    for (let b = 0; b < builds.length; b++) {
      const figures = results[b]
      const page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
      await page.goto(served[b].url.replace('/src/dev/timeline/', '/src/dev/lists/'))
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
  }
} finally {
  await browser.close()
  await Promise.all(served.map((s) => s.close()))
}

const fmt = (n) => n.toFixed(1).padStart(10)
const LABELS = [
  ['mount HomeView (to painted frame)', 'home'],
  ['mount DirectMessageView', 'dm'],
  ['search keystroke, p50 of a run', 'keyP50'],
  ['search keystroke, max of a run', 'keyMax'],
  ['mount HomeView again', 'homeAgain'],
  ['search again, max of a run', 'keyMaxAgain'],
]
console.log(
  `lists: 1,000 rooms + 1,000 directs, ${runs} runs, search typed "${QUERY}", load avg ${median(loads).toFixed(1)}`,
)
if (builds.length === 1) {
  console.log('figure                              median (ms)   max (ms)')
  for (const [label, key] of LABELS)
    console.log(`${label.padEnd(34)}${fmt(median(results[0][key]))}${fmt(Math.max(...results[0][key]))}`)
} else {
  console.log(`figure (median / fastest, ms)     ${builds.map(([name]) => name.padStart(18)).join('')}`)
  const cell = (list) => `${median(list).toFixed(1)} / ${Math.min(...list).toFixed(1)}`.padStart(18)
  for (const [label, key] of LABELS) console.log(`${label.padEnd(34)}${results.map((r) => cell(r[key])).join('')}`)
}
