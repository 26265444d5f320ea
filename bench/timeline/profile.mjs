// A CPU profile of the timeline benchmark page in Chromium: runs the page once
// with the profiler on, writes the profile (open it in the browser's developer
// tools) and prints the functions with the most time of their own, plus the
// browser's work counters (layouts, style recalculations) over the run.
// Arguments: [messages=10000] [out=/tmp/timeline.cpuprofile] [phase=all|rows|mount|scroll].
import fs from 'node:fs'
import { buildPage, launchChromium, servePage } from '../../tests/browser-e2e/timelineHarness.mjs'
import { printSelfTimes } from '../lib/selfTimes.mjs'

const count = Number(process.argv[2] ?? 10000)
const out = process.argv[3] ?? '/tmp/timeline.cpuprofile'
const phase = process.argv[4] ?? 'all'

process.env.TIMELINE_PROFILE = '1'
if (!process.env.TIMELINE_NO_BUILD) buildPage('http://localhost:8080')
const served = await servePage()
// The page collects the garbage of the row figures before it mounts the list.
const browser = await launchChromium(['--js-flags=--expose-gc'])
try {
  const page = await browser.newPage({ viewport: { width: 900, height: 800 } })
  page.setDefaultTimeout(300_000)
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  await cdp.send('Profiler.enable')
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
  await cdp.send('Profiler.startPreciseCoverage', { callCount: true, detailed: false })
  await page.goto(`${served.url}#bench=${count}&phase=${phase}`)
  if (phase !== 'all') await page.waitForFunction(() => window.__benchGo)
  await cdp.send('Profiler.takePreciseCoverage')
  const before = await cdp.send('Performance.getMetrics')
  const mountProfile = new Promise((done) => cdp.on('Profiler.consoleProfileFinished', (e) => done(e.profile)))
  await cdp.send('Profiler.start')
  if (phase !== 'all') await page.evaluate(() => window.__benchGo())
  await page.waitForFunction(() => window.__bench)
  const whole = (await cdp.send('Profiler.stop')).profile
  // Phase "rows" profiles the list's mount over warm code on its own.
  const profile = phase === 'rows' ? await mountProfile : whole
  const { metrics } = await cdp.send('Performance.getMetrics')
  const { result: coverage } = await cdp.send('Profiler.takePreciseCoverage')
  fs.writeFileSync(out, JSON.stringify(profile))
  console.log(JSON.stringify(await page.evaluate(() => window.__bench)))

  printSelfTimes(profile)
  const wanted = [
    'LayoutCount',
    'RecalcStyleCount',
    'LayoutDuration',
    'RecalcStyleDuration',
    'ScriptDuration',
    'TaskDuration',
    'Nodes',
    'JSHeapUsedSize',
  ]
  const start = new Map(before.metrics.map((m) => [m.name, m.value]))
  console.log(
    metrics
      .filter((m) => wanted.includes(m.name))
      .map(
        (m) =>
          `${m.name} ${Math.round((m.value - (m.name === 'Nodes' || m.name === 'JSHeapUsedSize' ? 0 : start.get(m.name))) * 1000) / 1000}`,
      )
      .join(', '),
  )
  // How often our functions ran: work counted independently of the machine's load.
  const calls = new Map()
  for (const script of coverage)
    for (const fn of script.functions)
      if (fn.functionName && fn.ranges[0].count > 0)
        calls.set(fn.functionName, (calls.get(fn.functionName) ?? 0) + fn.ranges[0].count)
  const counted = process.env.TIMELINE_COUNT?.split(',') ?? [
    'estimateRowHeight',
    'contentMetrics',
    'messageTime',
    'isGroupedWithPrevious',
    'buildTimelineRows',
    'formatDayMonth',
    'getMeasurements',
    'measureElement',
    'resizeItem',
    'renderComponentRoot',
    'mountComponent',
  ]
  console.log(counted.map((name) => `${name} ${calls.get(name) ?? 0}`).join(', '))
  await page.close()
} finally {
  await browser.close()
  await served.close()
}
