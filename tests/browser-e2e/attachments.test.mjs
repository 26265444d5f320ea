// Attachments in the web build against the stand-in: three large pictures picked
// through the composer's file input are compressed and sent as one album while
// the bubble shows the upload's progress, and a file dropped on the conversation
// opens the preview and is sent.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { DEMO_TEAM, signInAs, waitForChannelList } from './flows.mjs'
import { startE2E } from './harness.mjs'

const GENERAL = 'c_general'
let e2e
let page

before(async () => {
  e2e = await startE2E()
  page = await e2e.newPage()
  await page.goto(e2e.url('/'))
  await signInAs(page, e2e.service)
  await waitForChannelList(page)
  await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name: 'general' }).click()
  await page.waitForURL(e2e.url(`/chats/${GENERAL}`))
  await page.getByRole('textbox', { name: 'Message...' }).waitFor()
})
after(async () => {
  await e2e?.stop()
})

/** The newest message of the channel as the service keeps it. */
async function newestMessage(token) {
  const reply = await e2e.service.control('GET', `/teams/${DEMO_TEAM}/channels/${GENERAL}/messages?limit=1`, undefined, token)
  return (reply.messages ?? reply).at(-1)
}

const accessToken = () => page.evaluate(() => localStorage.getItem('token') ?? localStorage.getItem('access_token'))

/** Noisy 2400 × 1800 JPEG pictures (well over the size that is sent unchanged), made by the browser. */
async function noisyPictures(count) {
  const encoded = await page.evaluate(async (n) => {
    const out = []
    for (let i = 0; i < n; i++) {
      const canvas = new OffscreenCanvas(2400, 1800)
      const context = canvas.getContext('2d')
      const pixels = context.createImageData(2400, 1800)
      for (let p = 0; p < pixels.data.length; p++) pixels.data[p] = p % 4 === 3 ? 255 : (p * 7919 + i * 31) % 251
      context.putImageData(pixels, 0, 0)
      const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.95 })
      const bytes = new Uint8Array(await blob.arrayBuffer())
      let text = ''
      for (let b = 0; b < bytes.length; b += 0x8000) text += String.fromCharCode(...bytes.subarray(b, b + 0x8000))
      out.push(btoa(text))
    }
    return out
  }, count)
  return encoded.map((b64, i) => ({ name: `photo-${i + 1}.jpg`, mimeType: 'image/jpeg', buffer: Buffer.from(b64, 'base64') }))
}

describe('attachments', () => {
  it('sends three picked pictures compressed as one album, showing the upload progress', async () => {
    const pictures = await noisyPictures(3)
    for (const p of pictures) assert.ok(p.buffer.length > 307200, `${p.name} is ${p.buffer.length} bytes`)
    const uploads = []
    page.on('request', (req) => {
      if (req.method() === 'POST' && /\/uploads?\b|\/file$/.test(new URL(req.url()).pathname)) uploads.push(req)
    })
    // Several megabytes go through the driver: on a loaded machine that alone can take half a minute.
    await page.locator('.chat-view input[type=file]').setInputFiles(pictures, { timeout: 120_000 })
    const sheet = page.getByRole('dialog')
    await sheet.getByText('3 photos').waitFor()
    await sheet.getByRole('list', { name: 'Selected files' }).getByRole('listitem').nth(2).waitFor()
    await sheet.getByRole('textbox', { name: 'Add a caption…' }).fill('Three from the trip')

    // Slow answers, so the pending bubble is seen while it uploads.
    await e2e.service.control('POST', '/_control/faults', { delay_ms: 700 })
    await sheet.getByRole('button', { name: 'Send' }).click()
    await sheet.waitFor({ state: 'detached' })
    const pending = page.locator('.chat-view [data-message-id^="local-"]').filter({ hasText: 'Three from the trip' })
    await pending.locator('.upload-text').waitFor()
    await e2e.service.control('POST', '/_control/faults', { delay_ms: 0 })

    await page
      .locator('.chat-view [data-message-id]:not([data-message-id^="local-"])')
      .filter({ hasText: 'Three from the trip' })
      .waitFor()
    const message = await newestMessage(await accessToken())
    assert.equal(message.content, 'Three from the trip')
    assert.equal(message.attachments.length, 3)
    for (const [i, a] of message.attachments.entries()) {
      assert.equal(a.mime_type, 'image/jpeg')
      assert.ok(a.size < pictures[i].buffer.length / 2, `attachment ${i} is ${a.size} bytes`)
    }
    assert.ok(uploads.length >= 3)
  })

  it('attaches a file dropped on the conversation and sends it', async () => {
    await page.evaluate(() => {
      const target = document.querySelector('.chat-view')
      const transfer = new DataTransfer()
      transfer.items.add(new File(['minutes of the meeting'], 'minutes.txt', { type: 'text/plain' }))
      for (const type of ['dragenter', 'dragover']) {
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }))
      }
    })
    await page.getByText('Drop to attach').waitFor()
    await page.evaluate(() => {
      const target = document.querySelector('.chat-view')
      const transfer = new DataTransfer()
      transfer.items.add(new File(['minutes of the meeting'], 'minutes.txt', { type: 'text/plain' }))
      target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }))
    })
    await page.getByTestId('drop-overlay').waitFor({ state: 'detached' })
    const sheet = page.getByRole('dialog')
    await sheet.getByText('minutes.txt').waitFor()
    await sheet.getByRole('button', { name: 'Send' }).click()
    await page
      .locator('.chat-view [data-message-id]:not([data-message-id^="local-"])')
      .filter({ hasText: 'minutes.txt' })
      .waitFor()
    const message = await newestMessage(await accessToken())
    assert.equal(message.file_name, 'minutes.txt')
    assert.equal(message.file_size, 'minutes of the meeting'.length)
  })
})
