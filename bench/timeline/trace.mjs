// The renderer's main-thread work during one phase of the timeline benchmark,
// from a browser trace: wall time and thread (CPU) time of the tasks, and how
// much of it went to script, style, layout and paint. Thread time does not grow
// when the machine is busy, so runs on a loaded machine can still be compared.
// Arguments: [messages=10000] [phase=mount|scroll|rows|open] [runs=3]. With
// TIMELINE_TRACE_STEPS=1 it lists each layout and style update as well; with
// TIMELINE_TRACE_TREE=1, the window's events of 0.15 ms or more, nested, with
// their start in ms from the window's.
import { buildPage, launchChromium, servePage } from '../../tests/browser-e2e/timelineHarness.mjs'

const count = Number(process.argv[2] ?? 10000)
const phase = process.argv[3] ?? 'mount'
const runs = Number(process.argv[4] ?? 3)

if (!process.env.TIMELINE_NO_BUILD && !process.env.TIMELINE_DIST) buildPage('http://localhost:8080')
const served = await servePage(process.env.TIMELINE_DIST)
// The page collects the garbage of the row figures before it mounts the list.
const browser = await launchChromium(['--js-flags=--expose-gc'])
const KINDS = {
  script: [
    'FunctionCall',
    'EvaluateScript',
    'TimerFire',
    'FireAnimationFrame',
    'EventDispatch',
    'RunMicrotasks',
    'V8.Execute',
    'v8.callFunction',
  ],
  style: ['UpdateLayoutTree', 'RecalculateStyles'],
  layout: ['Layout'],
  paint: ['Paint', 'PrePaint', 'Layerize', 'UpdateLayer', 'Commit', 'CompositeLayers'],
  gc: ['MinorGC', 'MajorGC', 'V8.GC_SCAVENGER', 'V8.GC_MARK_COMPACTOR'],
}
try {
  for (let run = 0; run < runs; run++) {
    const page = await browser.newPage({ viewport: { width: 900, height: 800 } })
    page.setDefaultTimeout(300_000)
    await page.goto(`${served.url}#bench=${count}&phase=${phase}${process.env.TIMELINE_STORE ? '&store' : ''}`)
    await page.waitForFunction(() => window.__benchGo)
    await browser.startTracing(page, {
      categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'blink.user_timing'],
    })
    await page.evaluate(() => window.__benchGo())
    await page.waitForFunction(() => window.__bench)
    const trace = JSON.parse((await browser.stopTracing()).toString())
    const figures = await page.evaluate(() => window.__bench)
    const events = trace.traceEvents ?? trace
    const main = events.find(
      (e) =>
        e.name === 'thread_name' &&
        e.args?.name === 'CrRendererMain' &&
        events.some((x) => x.pid === e.pid && x.name === 'FunctionCall'),
    )
    // With phase "rows" (the row figures, then the list mounted over warm code),
    // only the tasks from the list's mount to its painted rows count; with phase
    // "open", the list's mount to its first paint and the static reference of the
    // same rows, each on its own.
    const mark = (name) => events.find((e) => e.name === name && e.cat?.includes('user_timing'))?.ts
    const windows =
      phase === 'rows'
        ? [['', mark('timeline-mount') ?? 0, mark('timeline-painted') ?? Infinity]]
        : phase === 'open'
          ? [
              ['list', mark('timeline-mount'), mark('timeline-first-paint')],
              ['static', mark('static-start'), mark('static-painted')],
            ]
          : [['', 0, Infinity]]
    console.log(`run ${run + 1}: ${JSON.stringify(figures)}`)
    for (const [label, from, to] of windows) {
      const onMain = events.filter(
        (e) => e.ph === 'X' && e.pid === main?.pid && e.tid === main?.tid && e.ts + e.dur >= from && e.ts <= to,
      )
      const tasks = onMain.filter((e) => e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask')
      const sum = (list, key) => list.reduce((a, e) => a + (e[key] ?? 0), 0) / 1000
      const parts = Object.entries(KINDS).map(([kind, names]) => {
        // Outermost events of the kind only, so nested ones are not counted twice.
        const mine = onMain.filter((e) => names.includes(e.name))
        const outer = mine.filter(
          (e) =>
            !mine.some(
              (o) => o !== e && o.ts <= e.ts && o.ts + o.dur >= e.ts + e.dur && (o.ts < e.ts || o.dur > e.dur),
            ),
        )
        return `${kind} ${sum(outer, 'tdur').toFixed(1)}`
      })
      const layouts = onMain.filter((e) => e.name === 'Layout')
      const styles = onMain.filter((e) => e.name === 'UpdateLayoutTree')
      console.log(
        `  ${label ? `${label}: ` : ''}main thread: wall ${sum(tasks, 'dur').toFixed(1)} ms, cpu ${sum(tasks, 'tdur').toFixed(1)} ms (${parts.join(', ')} ms cpu); ${layouts.length} layouts, ${styles.length} style updates`,
      )
      if (process.env.TIMELINE_TRACE_TREE) {
        const shown = onMain
          .filter((e) => e.tdur >= 150 && !tasks.includes(e))
          .sort((a, b) => a.ts - b.ts || b.dur - a.dur)
        const open = []
        for (const e of shown) {
          while (open.length && open[open.length - 1].ts + open[open.length - 1].dur <= e.ts) open.pop()
          const what = e.args?.data?.type ?? e.args?.data?.functionName ?? ''
          if (open.length < 4)
            console.log(
              `    ${'  '.repeat(open.length)}${((e.ts - from) / 1000).toFixed(1)} ${e.name} ${(e.tdur / 1000).toFixed(2)} ${what}`,
            )
          open.push(e)
        }
      }
      // Each layout and style update with its own time, in order, to see which were forced by script.
      if (process.env.TIMELINE_TRACE_STEPS)
        console.log(
          `    ${[...layouts, ...styles]
            .sort((a, b) => a.ts - b.ts)
            .map((e) => `${e.name === 'Layout' ? 'layout' : 'style'} ${(e.tdur / 1000).toFixed(1)}`)
            .join(', ')}`,
        )
    }
    await page.close()
  }
} finally {
  await browser.close()
  await served.close()
}
