// Sending in Chromium: the timeline development page's send mode (#send=N: the chat
// store's conversation of N generated messages under the composer, no service).
// Types a message, presses Enter, and takes from the page how many animation frames
// after the key the optimistic bubble was first painted on screen, and the time from
// the key's event to that paint. A frame at 60 Hz is 16.7 ms.
import os from 'node:os'
import { buildPage, launchChromium, servePage } from '../../tests/browser-e2e/timelineHarness.mjs'

const count = Number(process.argv[2] ?? 10000)
const sends = Number(process.argv[3] ?? 30)
const runs = Number(process.argv[4] ?? 3)

buildPage('http://localhost:8080')
const served = await servePage()
const browser = await launchChromium()
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))]
const results = []
const loads = []
try {
  for (let r = 0; r < runs; r++) {
    const page = await browser.newPage({ viewport: { width: 900, height: 800 } })
    page.setDefaultTimeout(300_000)
    await page.goto(`${served.url}#send=${count}`)
    await page.waitForFunction(() => window.__send?.ready)
    await page.locator('textarea').click()
    for (let i = 0; i < sends; i++) {
      await page.keyboard.type(`Sent message ${r}-${i}`, { delay: 5 })
      await page.keyboard.press('Enter')
      await page.waitForFunction((n) => window.__send.samples.length > n, i, { timeout: 10_000 })
      await page.waitForTimeout(100)
    }
    results.push(await page.evaluate(() => window.__send.samples))
    loads.push(os.loadavg()[0])
    await page.close()
  }
} finally {
  await browser.close()
  await served.close()
}

console.log(`send to optimistic bubble painted: ${count} messages in the conversation, ${sends} sends a run`)
console.log('run   frames p50   frames max   in 1 frame   ms p50   ms p95   ms max')
results.forEach((samples, i) => {
  const frames = samples.map((s) => s.frames)
  const ms = samples.map((s) => s.ms)
  console.log(
    `${String(i + 1).padEnd(4)}${String(percentile(frames, 0.5)).padStart(11)}${String(Math.max(...frames)).padStart(13)}` +
      `${`${frames.filter((f) => f === 1).length}/${frames.length}`.padStart(13)}${percentile(ms, 0.5).toFixed(1).padStart(9)}` +
      `${percentile(ms, 0.95).toFixed(1).padStart(9)}${Math.max(...ms)
        .toFixed(1)
        .padStart(9)}`,
  )
})
console.log(
  `frames: animation frames from the key to the one that painted the bubble (1 = the next frame; goal 1);\n` +
    `ms: the key's event to that paint (one frame at 60 Hz is 16.7 ms: work done before the next frame delays it)\n` +
    `load average (1 min) during the runs: ${loads.map((l) => l.toFixed(1)).join(', ')} on ${os.cpus().length} cores`,
)
