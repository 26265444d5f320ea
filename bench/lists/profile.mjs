// A CPU profile of one of the list screens' figures in Chromium: builds the lists
// page without minifying (readable function names), runs the figure once to warm
// the code, then again with the profiler on; writes the profile (open it in the
// browser's developer tools) and prints the functions with the most time of their
// own and the browser's work counters over the profiled run.
// Arguments: [figure=home|dm|search|keys] [out=/tmp/lists.cpuprofile]; "keys" profiles
// the typing alone, over a search screen mounted before.
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import { ROOT as repoRoot, launchChromium, servePage } from '../../tests/browser-e2e/timelineHarness.mjs'
import { printSelfTimes } from '../lib/selfTimes.mjs'

const figure = process.argv[2] ?? 'home'
const out = process.argv[3] ?? '/tmp/lists.cpuprofile'
const run = {
  home: () => window.__lists.home(),
  dm: () => window.__lists.dm(),
  search: () => window.__lists.search('design-1'),
  keys: () => window.__lists.search('').then(() => window.__lists.type('design-1')),
}[figure]
if (!run) throw new Error(`no figure "${figure}": home, dm or search`)

if (!process.env.LISTS_NO_BUILD) {
  const built = spawnSync('npx', ['vite', 'build', '--logLevel', 'warn', '--config', 'src/dev/lists/vite.config.ts'], {
    cwd: repoRoot,
    stdio: 'inherit',
    env: { ...process.env, LISTS_PROFILE: '1' },
  })
  if (built.status !== 0) throw new Error('building the lists page failed')
}

const served = await servePage('dist-lists')
const browser = await launchChromium(['--js-flags=--expose-gc'])
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
  const cdp = await page.context().newCDPSession(page)
  await page.goto(served.url.replace('/src/dev/timeline/', '/src/dev/lists/'))
  await page.waitForFunction(() => window.__lists)
  for (let i = 0; i < Number(process.env.LISTS_WARM ?? 1); i++)
    console.log('warm run', JSON.stringify(await page.evaluate(run)))
  if (figure === 'keys') await page.evaluate(() => window.__lists.search(''))
  await cdp.send('Performance.enable')
  await cdp.send('Profiler.enable')
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 })
  const before = await cdp.send('Performance.getMetrics')
  await cdp.send('Profiler.start')
  const profiled = figure === 'keys' ? () => window.__lists.type('design-1') : run
  console.log('profiled run', JSON.stringify(await page.evaluate(profiled)))
  const { profile } = await cdp.send('Profiler.stop')
  const { metrics } = await cdp.send('Performance.getMetrics')
  fs.writeFileSync(out, JSON.stringify(profile))

  printSelfTimes(profile)
  const wanted = ['LayoutCount', 'RecalcStyleCount', 'LayoutDuration', 'RecalcStyleDuration', 'ScriptDuration', 'Nodes']
  const start = new Map(before.metrics.map((m) => [m.name, m.value]))
  console.log(
    metrics
      .filter((m) => wanted.includes(m.name))
      .map((m) => `${m.name} ${Math.round((m.value - (m.name === 'Nodes' ? 0 : start.get(m.name))) * 1000) / 1000}`)
      .join(', '),
  )
  await page.close()
} finally {
  await browser.close()
  await served.close()
}
