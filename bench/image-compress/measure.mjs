// Compressing one 4000 × 3000 JPEG as the attachment sheet does (decode, fit into
// 1280 px, encode as JPEG 0.8), against the browser's own decode of it
// (createImageBitmap, then close). Time per run in the page; peak memory as the
// largest rise of the resident memory of Chromium's processes over the idle
// figure, sampled every 5 ms from /proc while the run lasts.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { build } from 'vite'
import { launchChromium } from '../../tests/browser-e2e/timelineHarness.mjs'

const runs = Number(process.argv[2] ?? 5)
const root = path.resolve(import.meta.dirname, '../..')
const out = fs.mkdtempSync(path.join(os.tmpdir(), 'image-compress-'))
await build({
  configFile: false,
  logLevel: 'silent',
  resolve: { alias: { '@': path.join(root, 'src') } },
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  build: {
    outDir: out,
    lib: { entry: path.join(import.meta.dirname, 'entry.ts'), formats: ['iife'], name: 'bench', fileName: () => 'bench.js' },
  },
})
const bundle = fs.readFileSync(path.join(out, 'bench.js'), 'utf8')
fs.rmSync(out, { recursive: true, force: true })

const marker = `--orvendal-bench=${process.pid}`
const browser = await launchChromium([marker])

function treeRssKiB() {
  const parents = new Map()
  let top = null
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
      parents.set(pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      if (!top && fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(marker)) top = pid
    } catch {
      // gone meanwhile
    }
  }
  const inTree = (pid) => {
    for (let p = pid; p && p !== '0' && p !== '1'; p = parents.get(p)) if (p === top) return true
    return false
  }
  let total = 0
  for (const pid of parents.keys()) {
    if (!inTree(pid)) continue
    try {
      total += Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0)
    } catch {
      // gone meanwhile
    }
  }
  return total
}

const page = await browser.newPage()
page.on('pageerror', (e) => console.error('page error:', e.message))
await page.goto('about:blank')
await page.addScriptTag({ content: bundle })
const photoBytes = await page.evaluate(async () => {
  // A photo-like picture: smooth gradients with fine grain, as a camera writes it.
  const canvas = new OffscreenCanvas(4000, 3000)
  const context = canvas.getContext('2d')
  const gradient = context.createLinearGradient(0, 0, 4000, 3000)
  gradient.addColorStop(0, '#2a6f97')
  gradient.addColorStop(0.5, '#f4a261')
  gradient.addColorStop(1, '#264653')
  context.fillStyle = gradient
  context.fillRect(0, 0, 4000, 3000)
  const grain = context.getImageData(0, 0, 4000, 3000)
  let seed = 1
  for (let i = 0; i < grain.data.length; i += 4) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff
    const d = (seed % 17) - 8
    grain.data[i] += d
    grain.data[i + 1] += d
    grain.data[i + 2] += d
  }
  context.putImageData(grain, 0, 0)
  const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.92 })
  window.photo = new File([blob], 'photo.jpg', { type: 'image/jpeg' })
  return blob.size
})

const jobs = {
  compressImage: async () => {
    const t0 = performance.now()
    const blob = await window.compressImage(window.photo)
    return { ms: performance.now() - t0, bytes: blob.size }
  },
  'browser decode': async () => {
    const t0 = performance.now()
    const bitmap = await createImageBitmap(window.photo)
    bitmap.close()
    return { ms: performance.now() - t0, bytes: 0 }
  },
}

async function measure(name) {
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)))
  const idle = treeRssKiB()
  let peak = idle
  let sampling = true
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, treeRssKiB())
      await new Promise((r) => setTimeout(r, 5))
    }
  })()
  const result = await page.evaluate(`(${jobs[name].toString()})()`)
  sampling = false
  await sampler
  return { ...result, riseMiB: (peak - idle) / 1024 }
}

const rows = []
for (let run = 1; run <= runs; run++) {
  for (const name of Object.keys(jobs)) rows.push({ name, run, ...(await measure(name)) })
}
await browser.close()

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
console.log(`12-megapixel JPEG of ${(photoBytes / 1048576).toFixed(1)} MiB, ${runs} runs, load ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`)
console.log('figure            run   time ms   memory rise MiB   output bytes')
for (const r of rows) {
  console.log(
    `${r.name.padEnd(16)} ${String(r.run).padStart(4)} ${r.ms.toFixed(1).padStart(9)} ${r.riseMiB.toFixed(1).padStart(17)} ${String(r.bytes || '').padStart(14)}`,
  )
}
const ours = rows.filter((r) => r.name === 'compressImage')
const ref = rows.filter((r) => r.name === 'browser decode')
console.log(
  `median time ${median(ours.map((r) => r.ms)).toFixed(1)} ms vs ${median(ref.map((r) => r.ms)).toFixed(1)} ms (ratio ${(median(ours.map((r) => r.ms)) / median(ref.map((r) => r.ms))).toFixed(2)}); ` +
    `median memory rise ${median(ours.map((r) => r.riseMiB)).toFixed(1)} MiB vs ${median(ref.map((r) => r.riseMiB)).toFixed(1)} MiB`,
)
