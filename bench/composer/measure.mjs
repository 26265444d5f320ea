// Builds the timeline development page, opens its composer benchmark in Chromium
// (the composer under N generated messages, M people to mention, no service),
// types into it and prints, per run and as medians: keypress to painted character,
// and the mention list's update per keystroke. Each figure comes twice: the page's
// own measure (key event to the frame painted after it) and the browser's event
// timing (the longest event of each keystroke's interaction; the browser reports
// only those of 16 ms or more, in steps of 8 ms, so "<16" means under one frame).
import os from 'node:os'
import { buildPage, launchChromium, servePage } from '../../tests/browser-e2e/timelineHarness.mjs'

const count = Number(process.argv[2] ?? 10000)
const members = Number(process.argv[3] ?? 5000)
const runs = Number(process.argv[4] ?? 3)
const TYPED = 'The quick brown fox jumps over the lazy dog, again and again. '.repeat(3)
const QUERIES = ['so', 'li', 'ke', 'ra', 'ch', 'vu', 'me', 'pi', 'te', 'bo']

buildPage('http://localhost:8080')
const served = await servePage()
const browser = await launchChromium()

const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))]
const median = (xs) => percentile(xs, 0.5)

async function run() {
  const page = await browser.newPage({ viewport: { width: 900, height: 800 } })
  page.setDefaultTimeout(300_000)
  await page.goto(`${served.url}#composer=${count}&members=${members}`)
  await page.waitForFunction(() => window.__composer?.ready)
  await page.evaluate(() => {
    window.__events = []
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.interactionId) window.__events.push([e.interactionId, e.duration])
    }).observe({ type: 'event', buffered: true, durationThreshold: 16 })
  })
  const field = page.locator('textarea')
  await field.click()

  async function phase(type) {
    const first = await page.evaluate(() => window.__composer.samples.length)
    const keystrokes = await type()
    await page.waitForTimeout(300)
    const measured = await page.evaluate(
      ([from, n]) => {
        const own = window.__composer.samples.slice(from).map((s) => s.ms)
        const longest = new Map()
        for (const [id, d] of window.__events) longest.set(id, Math.max(longest.get(id) ?? 0, d))
        return { own, timed: [...longest.values()], keystrokes: n }
      },
      [first, keystrokes],
    )
    // One sample per key of the phase, none from the keys around it.
    if (measured.own.length !== keystrokes) throw new Error(`${measured.own.length} samples for ${keystrokes} keys`)
    return measured
  }

  const typing = await phase(async () => {
    for (const ch of TYPED) await page.keyboard.press(ch === ' ' ? 'Space' : ch, { delay: 10 })
    return TYPED.length
  })
  await page.evaluate(() => (window.__events = []))
  await page.keyboard.press('Control+A')
  await page.keyboard.press('Backspace')
  // The clearing keys' own samples land a frame later: let them, so that they are
  // not counted as the first keys of the mention phase.
  await page.waitForTimeout(300)
  let opened = true
  const list = page.getByRole('listbox', { name: 'Mention suggestions' })
  const completion = await phase(async () => {
    let n = 0
    for (const q of QUERIES) {
      await page.keyboard.type('@', { delay: 10 })
      for (const ch of q) await page.keyboard.press(ch, { delay: 10 })
      opened &&= await list
        .waitFor({ timeout: 5000 })
        .then(() => true)
        .catch(() => false)
      // Every key is held as long as in the typing phase: a key pressed with no
      // pause lands before the previous one's frame, and the previous key's measure
      // would then wait for this one's work too.
      await page.keyboard.press('Backspace', { delay: 10 })
      await page.keyboard.press('Backspace', { delay: 10 })
      await page.keyboard.press('Space', { delay: 10 })
      n += q.length + 4
    }
    return n
  })
  await page.close()
  if (!opened) throw new Error('the mention list did not open')
  return { typing, completion }
}

function figures({ own, timed, keystrokes }) {
  // Keystrokes the browser did not report took under 16 ms.
  const all = [...timed, ...Array(Math.max(0, keystrokes - timed.length)).fill(0)]
  const p95 = percentile(all, 0.95)
  return {
    p50: median(own),
    p95: percentile(own, 0.95),
    max: Math.max(...own),
    eventP95: p95 === 0 ? '<16' : String(p95),
    over: timed.filter((d) => d > 16).length,
    keystrokes,
  }
}

const rows = []
const loads = []
try {
  for (let i = 0; i < runs; i++) {
    const r = await run()
    rows.push({ typing: figures(r.typing), completion: figures(r.completion) })
    loads.push(os.loadavg()[0])
  }
} finally {
  await browser.close()
  await served.close()
}

const fmt = (v) => (typeof v === 'number' ? v.toFixed(1) : v)
console.log(`composer: ${count} messages loaded, ${members} people to mention, ${runs} runs`)
console.log('figure                         run   own p50   own p95   own max   event p95   >16 ms   keys')
for (const key of ['typing', 'completion']) {
  const name = key === 'typing' ? 'keypress to painted character' : 'mention list per keystroke'
  rows.forEach((r, i) => {
    const f = r[key]
    console.log(
      `${name.padEnd(30)} ${String(i + 1).padStart(3)} ${fmt(f.p50).padStart(9)} ${fmt(f.p95).padStart(9)} ${fmt(f.max).padStart(9)} ${f.eventP95.padStart(11)} ${String(f.over).padStart(8)} ${String(f.keystrokes).padStart(6)}`,
    )
  })
  const med = (field) => median(rows.map((r) => r[key][field]))
  console.log(`${name.padEnd(30)} med ${fmt(med('p50')).padStart(9)} ${fmt(med('p95')).padStart(9)}`)
}
console.log(
  `load average (1 min) during the runs: ${loads.map((l) => l.toFixed(1)).join(', ')} on ${os.cpus().length} cores`,
)
