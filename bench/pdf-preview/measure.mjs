// Opens a PDF of N pages in the file preview of the web build (signed in, against
// the stand-in), scrolls from the first page to the last in equal steps and
// prints, at each tenth of the way, the canvases holding pixels, their pixel
// memory, the page's JS heap and the memory of the browser's whole process tree.
// The reference is what drawing every page at once would hold: N times the
// pixel memory of one drawn page.
import { readFileSync, readdirSync } from 'node:fs'
import { DEMO_TEAM, signInAs, teamUploader, waitForChannelList } from '../../tests/browser-e2e/flows.mjs'
import { BUILT_API_ORIGIN, startE2E } from '../../tests/browser-e2e/harness.mjs'
import { makePdf } from '../../tests/browser-e2e/pdfFixture.mjs'

const pages = Number(process.argv[2] ?? 300)
const steps = Number(process.argv[3] ?? 60)
const MiB = 1024 * 1024

/** Resident memory of a process and all its descendants, in bytes. */
function treeRss(pid) {
  let total = 0
  const stack = [pid]
  while (stack.length) {
    const p = stack.pop()
    try {
      const status = readFileSync(`/proc/${p}/status`, 'utf8')
      total += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) * 1024
      for (const task of readdirSync(`/proc/${p}/task`)) {
        const kids = readFileSync(`/proc/${p}/task/${task}/children`, 'utf8').trim()
        if (kids) stack.push(...kids.split(/\s+/).map(Number))
      }
    } catch {
      // The process ended meanwhile.
    }
  }
  return total
}

// The PDF is the team's own upload, named on the origin the page knows the service by.
const e2e = await startE2E({ serviceArgs: ['--public-origin', BUILT_API_ORIGIN] })
try {
  const pdf = makePdf(pages, { linesPerPage: 12 })
  await e2e.service.control('POST', '/_control/act', {
    as: 'u_admin',
    action: 'send_message',
    team_id: DEMO_TEAM,
    channel_id: 'c_general',
    content: '',
    file_url: (await (await teamUploader(e2e.service))({ name: 'long.pdf', type: 'application/pdf', bytes: pdf })).url,
    file_name: 'long.pdf',
    file_mime_type: 'application/pdf',
    file_size: pdf.length,
  })
  const page = await e2e.newPage({ width: 1280, height: 900 })
  page.setDefaultTimeout(30_000)
  await page.goto(e2e.url('/'))
  await signInAs(page, e2e.service)
  await waitForChannelList(page)
  await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name: 'general' }).click()
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  // The browser is a child of this process (beside the stand-in).
  const children = (pid) =>
    readdirSync(`/proc/${pid}/task`).flatMap((t) =>
      readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number),
    )
  const browserPid = children(process.pid).find((p) => /chrom/.test(readFileSync(`/proc/${p}/comm`, 'utf8')))

  await page.locator('.chat-view [data-message-id]').getByText('long.pdf', { exact: true }).click()
  await page
    .locator('.pdf-page canvas')
    .first()
    .waitFor()
    .catch(async (e) => {
      await page.screenshot({ path: '/tmp/pdf-bench-fail.png' })
      console.log(
        await page
          .locator('[data-screen="FilePreviewModal"]')
          .innerHTML()
          .catch(() => 'no preview'),
      )
      throw e
    })
  await page.waitForFunction((n) => document.querySelectorAll('.pdf-page').length === n, Math.min(pages, 500))

  async function sample() {
    const dom = await page.evaluate(() => {
      const canvases = [...document.querySelectorAll('.pdf-page canvas')].filter((c) => c.width > 0)
      return { live: canvases.length, pixels: canvases.reduce((n, c) => n + c.width * c.height * 4, 0) }
    })
    const { metrics } = await cdp.send('Performance.getMetrics')
    const heap = metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0
    return { ...dom, heap, tree: browserPid ? treeRss(browserPid) : 0 }
  }

  const onePage = await page.evaluate(() => {
    const c = document.querySelector('.pdf-page canvas')
    return c ? c.width * c.height * 4 : 0
  })
  const rows = []
  let peak = { pixels: 0, tree: 0, heap: 0, live: 0 }
  for (let i = 0; i <= steps; i++) {
    await page.locator('[data-screen="FilePreviewModal"] .body').evaluate((el, f) => {
      el.scrollTop = (el.scrollHeight - el.clientHeight) * f
    }, i / steps)
    // Let the pages near the view be drawn before the next step.
    await page.waitForTimeout(250)
    const s = await sample()
    peak = {
      pixels: Math.max(peak.pixels, s.pixels),
      tree: Math.max(peak.tree, s.tree),
      heap: Math.max(peak.heap, s.heap),
      live: Math.max(peak.live, s.live),
    }
    if (i % Math.max(1, Math.round(steps / 10)) === 0) rows.push({ at: `${Math.round((i / steps) * 100)}%`, ...s })
  }
  const load = (await import('node:os')).loadavg()[0].toFixed(1)
  console.log(`PDF preview of ${pages} pages at 1280x900, ${steps} scroll steps; load average ${load}`)
  console.log('scrolled   canvases   pixel MiB   JS heap MiB   process tree MiB')
  for (const r of rows)
    console.log(
      `${r.at.padStart(8)}   ${String(r.live).padStart(8)}   ${(r.pixels / MiB).toFixed(1).padStart(9)}   ${(r.heap / MiB).toFixed(1).padStart(11)}   ${(r.tree / MiB).toFixed(0).padStart(16)}`,
    )
  const reference = onePage * pages
  console.log(
    `peak: ${peak.live} canvases, ${(peak.pixels / MiB).toFixed(1)} MiB of pixels (every page drawn: ${(reference / MiB).toFixed(0)} MiB, ratio ${(peak.pixels / reference).toFixed(3)}), JS heap ${(peak.heap / MiB).toFixed(1)} MiB, process tree ${(peak.tree / MiB).toFixed(0)} MiB`,
  )
} finally {
  await e2e.stop()
}
