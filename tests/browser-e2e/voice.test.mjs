// Voice notes in a real browser: Debian's Chromium (playwright-core) with its fake
// microphone records a two-second note through the web back-end, and a refused
// microphone gives "permission-denied"; in the app, the record button's gestures
// send, lock and cancel notes, and the audio bar plays them. The recorder is bundled on its own and served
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
import { signInAs, waitForChannelList } from './flows.mjs'
import { startE2E } from './harness.mjs'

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
    // The page's stop timer can fire seconds late on a busy machine: the note is then
    // longer, never shorter, and a runaway recording still fails.
    assert.ok(result.duration >= 1900 && result.duration < 10_000, `duration ${result.duration}`)
    assert.match(result.mimeType, /^audio\/(webm|ogg)/)
    assert.ok(result.size >= 512 && result.size === result.blobSize, `size ${result.size}`)
    // About one level sample per 100 ms, scaled so the loudest is 1, not all the same.
    const samples = result.waveform.length
    assert.ok(samples >= 15 && samples <= result.duration / 100 + 2, `waveform of ${samples} in ${result.duration} ms`)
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

// The record button's gestures in the web build against the stand-in, with
// Chromium's fake microphone: the notes that arrive, as the conversation's voice
// players (a note shows its player once the service has it).
describe('voice notes in a conversation', () => {
  let e2e
  let page

  before(async () => {
    e2e = await startE2E({ chromiumArgs: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] })
    page = await e2e.newPage({ width: 1100, height: 760 })
    page.setDefaultTimeout(30_000)
    await page.goto(e2e.url('/'))
    await signInAs(page, e2e.service)
    await waitForChannelList(page)
    await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name: 'general' }).click()
    await page.waitForURL(e2e.url('/chats/c_general'))
  })

  after(async () => {
    await e2e?.stop()
  })

  /** Presses the record button and returns where the pointer is. */
  async function press() {
    const box = await page.getByRole('button', { name: 'Record voice' }).boundingBox()
    const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 }
    await page.mouse.move(at.x, at.y)
    await page.mouse.down()
    await page.getByRole('button', { name: 'Stop recording' }).waitFor()
    return at
  }

  /** The times the conversation's voice notes show (their lengths while none plays). */
  const noteTimes = () =>
    page.locator('.chat-view [data-voice-time]').evaluateAll((els) => els.map((e) => e.dataset.voiceTime))

  async function waitForNotes(count) {
    let times = []
    for (let i = 0; i < 100; i++) {
      times = await noteTimes()
      if (times.length >= count) break
      await page.waitForTimeout(100)
    }
    assert.equal(times.length, count, 'voice notes in the conversation')
    return times
  }

  it('holding the button for 2 s records a note and releasing sends it', async () => {
    await press()
    await page.waitForTimeout(2000)
    await page.mouse.up()
    const [time] = await waitForNotes(1)
    assert.match(time, /^0:0[23]$/)
  })

  it('sliding up locks the recording; the strip sends it', async () => {
    const at = await press()
    await page.mouse.move(at.x, at.y - 70, { steps: 4 })
    await page.getByText('Hands-free recording').waitFor()
    await page.mouse.up()
    await page.waitForTimeout(1200)
    assert.equal((await noteTimes()).length, 1, 'releasing after the lock sends nothing')
    await page.locator('.overlay').getByRole('button', { name: 'Send' }).click()
    await waitForNotes(2)
  })

  it('sliding left past the cancel distance and releasing sends nothing', async () => {
    const at = await press()
    await page.waitForTimeout(800)
    await page.mouse.move(at.x - 100, at.y, { steps: 5 })
    await page.getByText('Release to cancel').first().waitFor()
    await page.mouse.up()
    await page.getByRole('button', { name: 'Record voice' }).waitFor()
    await page.waitForTimeout(1500)
    assert.equal((await noteTimes()).length, 2)
    assert.deepEqual(page.errors, [])
  })

  it('plays a note with the audio bar: speed, and stop', async () => {
    const play = page.locator('.chat-view').getByRole('button', { name: 'Play' }).last()
    await play.click()
    const bar = page.getByRole('region', { name: 'Voice message' })
    await bar.getByRole('button', { name: 'You' }).waitFor()
    await bar.getByRole('button', { name: 'Playback speed (1x)' }).click()
    await bar.getByRole('button', { name: 'Playback speed (1.5x)' }).waitFor()
    await bar.getByRole('button', { name: 'Stop playback' }).click()
    await bar.waitFor({ state: 'detached' })
  })
})
