#!/usr/bin/env node
// Screenshots of the UI-kit gallery (development build) in Chromium: both themes,
// the three languages, wide and narrow, and the overlays opened. Prints what it
// checked (page errors, Khmer face loaded, elements wider than the page).
//
//   npm run gallery
//   node scripts/gallery-screenshots.mjs [out-dir=/tmp/kit-gallery]
import { createReadStream, existsSync } from 'node:fs'
import fs from 'node:fs/promises'
import http from 'node:http'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { CHROMIUM_ARGS } from '../tests/browser-e2e/harness.mjs'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../dist-gallery')
const outDir = process.argv[2] ?? '/tmp/kit-gallery'
const entry = '/src/dev/gallery/index.html'
if (!existsSync(path.join(root, entry))) {
  console.error('build the gallery first: npm run gallery')
  process.exit(1)
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' }
const server = http.createServer((req, res) => {
  const url = new URL(req.url ?? '/', 'http://x')
  const file = path.join(root, path.normalize(decodeURIComponent(url.pathname)))
  if (!file.startsWith(root) || !existsSync(file)) {
    res.writeHead(404).end()
    return
  }
  res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' })
  createReadStream(file).pipe(res)
})
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
const base = `http://127.0.0.1:${server.address().port}${entry}`

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: CHROMIUM_ARGS,
})
await fs.mkdir(outDir, { recursive: true })

const shots = []
for (const theme of ['dark', 'light'])
  for (const lang of ['en', 'km', 'zh']) shots.push({ theme, lang, width: 1280, height: 800, full: true })
for (const theme of ['dark', 'light']) shots.push({ theme, lang: 'km', width: 390, height: 844, full: true })
for (const open of ['sheet', 'sheet-locked', 'dialog', 'menu', 'snackbar-error'])
  for (const [width, height] of [
    [1280, 800],
    [390, 844],
  ])
    shots.push({ theme: open === 'dialog' ? 'light' : 'dark', lang: 'km', width, height, open })

let failures = 0
try {
  for (const s of shots) {
    const page = await browser.newPage({ viewport: { width: s.width, height: s.height } })
    page.setDefaultTimeout(120000)
    const errors = []
    page.on('pageerror', (e) => errors.push(e.message))
    page.on(
      'console',
      (m) => m.type() === 'error' && !m.text().startsWith('Failed to load resource') && errors.push(m.text()),
    )
    page.on(
      'response',
      (r) => r.status() >= 400 && !r.url().endsWith('/favicon.ico') && errors.push(`${r.status()} ${r.url()}`),
    )
    const q = new URLSearchParams({ theme: s.theme, lang: s.lang, ...(s.open ? { open: s.open } : {}) })
    await page.goto(`${base}?${q}`)
    await page.evaluate(() => document.fonts.ready)
    await page.waitForTimeout(500)
    const report = await page.evaluate(() => {
      const khmer = [...document.fonts].filter(
        (f) => f.family.includes('Noto Sans Khmer') && f.unicodeRange.includes('1780') && f.status === 'loaded',
      )
      const width = document.documentElement.clientWidth
      const overflowing = [...document.querySelectorAll('body *')]
        .filter((el) => {
          const r = el.getBoundingClientRect()
          return r.width > 0 && (r.right > width + 1 || r.left < -1) && !el.closest('.swatches,.chips,[role="menu"]')
        })
        .slice(0, 5)
        .map((el) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`)
      return {
        khmerFaces: khmer.map((f) => `${f.weight}`),
        pageWide: document.documentElement.scrollWidth > width,
        overflowing,
      }
    })
    const name = `${s.open ?? 'gallery'}-${s.theme}-${s.lang}-${s.width}.png`
    await page.screenshot({ path: path.join(outDir, name), fullPage: !!s.full })
    const bad =
      errors.length > 0 ||
      report.pageWide ||
      report.overflowing.length > 0 ||
      (s.lang === 'km' && report.khmerFaces.length === 0)
    if (bad) failures += 1
    console.log(
      `${bad ? 'CHECK' : 'ok   '} ${name}  khmer faces loaded: [${report.khmerFaces}]` +
        (report.overflowing.length ? `  overflowing: ${report.overflowing.join(', ')}` : '') +
        (errors.length ? `  errors: ${errors.join(' | ')}` : ''),
    )
    await page.close()
  }
} finally {
  await browser.close()
  server.close()
}
console.log(`${shots.length} screenshots in ${outDir}`)
process.exit(failures ? 1 : 0)
