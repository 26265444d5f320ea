// Voice notes in a real browser: Debian's Chromium (playwright-core) with its fake
// microphone records a two-second note through the web back-end, and a refused
// microphone gives "permission-denied". The recorder is bundled on its own and served
// from a loopback origin (a secure context), so the test needs no service.
import assert from 'node:assert/strict'
import { mkdtemp, readFile, rm } from 'node:fs/promises'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { build } from 'vite'

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const CHROMIUM = process.env.ORVENDAL_CHROMIUM ?? '/usr/bin/chromium'
const BASE_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--use-fake-device-for-media-stream',
]

const ENTRY = `
import { VoiceRecorder } from '@/services/voiceRecorder'
import { WebRecorderBackend } from '@/services/voiceWebBackend'
window.recordVoice = async (ms) => {
  const recorder = new VoiceRecorder({ backend: new WebRecorderBackend() })
  try {
    await recorder.start()
  } catch (e) {
    return { error: { name: e.name, code: e.code, message: e.message } }
  }
  await new Promise((done) => setTimeout(done, ms))
  const r = await recorder.stop()
  return { duration: r.duration, mimeType: r.mimeType, size: r.size, blobSize: r.blob.size, waveform: r.waveform }
}
`

/** Bundles the recorder into one script for a plain page. */
async function bundle(dir) {
  const entry = path.join(dir, 'entry.js')
  await import('node:fs/promises').then((fs) => fs.writeFile(entry, ENTRY))
  await build({
    configFile: false,
    logLevel: 'warn',
    root: dir,
    define: { 'process.env.NODE_ENV': JSON.stringify('production') },
    resolve: { alias: { '@': path.join(ROOT, 'src') } },
    build: {
      outDir: path.join(dir, 'out'),
      emptyOutDir: true,
      minify: false,
      lib: { entry, formats: ['es'], fileName: 'voice' },
    },
  })
  return path.join(dir, 'out')
}

/** The page and the bundle's files (the entry and the chunks it loads on demand). */
function serve(out) {
  const server = createServer(async (req, res) => {
    const name = path.basename(new URL(req.url, 'http://x').pathname)
    if (name.endsWith('.js') || name.endsWith('.mjs')) {
      try {
        const body = await readFile(path.join(out, name))
        res.writeHead(200, { 'Content-Type': 'text/javascript' })
        return res.end(body)
      } catch {
        res.writeHead(404)
        return res.end()
      }
    }
    res.writeHead(200, { 'Content-Type': 'text/html' })
    res.end('<!doctype html><title>voice</title><script type="module" src="/voice.mjs"></script>')
  })
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)))
}

describe('voice notes in Chromium', () => {
  let dir
  let server
  let origin

  before(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'orvendal-voice-'))
    server = await serve(await bundle(dir))
    origin = `http://127.0.0.1:${server.address().port}`
  })

  after(async () => {
    await new Promise((done) => server?.close(done))
    if (dir) await rm(dir, { recursive: true, force: true })
  })

  async function record(flags, ms) {
    const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...BASE_FLAGS, ...flags] })
    try {
      const page = await browser.newPage()
      const errors = []
      page.on('pageerror', (e) => errors.push(e.message))
      page.on('console', (m) => m.type() === 'error' && errors.push(m.text()))
      await page.goto(origin)
      await page.waitForLoadState('load')
      assert.deepEqual(errors, [], 'the page loads without errors')
      await page.waitForFunction(() => typeof window.recordVoice === 'function', null, { timeout: 10_000 })
      return await page.evaluate((n) => window.recordVoice(n), ms)
    } finally {
      await browser.close()
    }
  }

  it('records two seconds with the web back-end', async () => {
    const result = await record(['--use-fake-ui-for-media-stream'], 2000)
    assert.equal(result.error, undefined, JSON.stringify(result.error))
    assert.ok(result.duration >= 1900 && result.duration < 3500, `duration ${result.duration}`)
    assert.match(result.mimeType, /^audio\/(webm|ogg)/)
    assert.ok(result.size >= 512 && result.size === result.blobSize, `size ${result.size}`)
    // About one level sample per 100 ms, scaled so the loudest is 1, not all the same.
    assert.ok(result.waveform.length >= 15 && result.waveform.length <= 21, `waveform of ${result.waveform.length}`)
    assert.equal(Math.max(...result.waveform), 1)
    assert.ok(new Set(result.waveform.map((v) => v.toFixed(2))).size > 1, 'the waveform is not flat')
  })

  it('reports a refused microphone as "permission-denied"', async () => {
    const result = await record(['--deny-permission-prompts'], 100)
    assert.deepEqual(
      { name: result.error?.name, code: result.error?.code },
      { name: 'VoiceError', code: 'permission-denied' },
    )
  })
})
