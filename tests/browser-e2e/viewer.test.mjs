// Message actions, pins, the media viewer, the file preview and the thread
// screen in the web build, against the real stand-in.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { DEMO_TEAM, signInAs, teamUploader, waitForChannelList } from './flows.mjs'
import { BUILT_API_ORIGIN, startE2E } from './harness.mjs'
import { makePdf } from './pdfFixture.mjs'

const GENERAL = 'c_general'

let e2e
let page
before(async () => {
  // The team's uploads are named on the origin the page knows the service by.
  e2e = await startE2E({ serviceArgs: ['--public-origin', BUILT_API_ORIGIN] })
  page = await e2e.newPage()
  // The fixture files: three pictures of different colours and a 30-page PDF.
  const scratch = await e2e.browser.newPage({ viewport: { width: 160, height: 120 } })
  const pictures = []
  for (const colour of ['#c63', '#36c', '#3a6']) {
    await scratch.setContent(`<body style="margin:0;background:${colour}"></body>`)
    pictures.push(await scratch.screenshot())
  }
  await scratch.close()
  const pdf = makePdf(30, { linesPerPage: 12 })
  const upload = await teamUploader(e2e.service)
  const skies = []
  for (const [n, bytes] of pictures.entries())
    skies.push(await upload({ name: `sky${n}.png`, type: 'image/png', bytes }))
  const report = await upload({ name: 'report.pdf', type: 'application/pdf', bytes: pdf })
  const act = (fields) =>
    e2e.service.control('POST', '/_control/act', { as: 'u_admin', team_id: DEMO_TEAM, channel_id: GENERAL, ...fields })
  await act({
    action: 'send_message',
    content: '',
    attachments: [0, 1, 2].map((n) => ({
      url: skies[n].url,
      name: `sky${n}.png`,
      mime_type: 'image/png',
      size: pictures[n].length,
      width: 160,
      height: 120,
    })),
  })
  await act({
    action: 'send_message',
    content: '',
    file_url: report.url,
    file_name: 'report.pdf',
    file_mime_type: 'application/pdf',
    file_size: pdf.length,
  })
  await act({ action: 'send_message', content: 'Viewer e2e: the message to act on' })

  await page.goto(e2e.url('/'))
  await signInAs(page, e2e.service)
  await waitForChannelList(page)
  await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name: 'general' }).click()
  await page.waitForURL(e2e.url(`/chats/${GENERAL}`))
})
after(async () => {
  await e2e?.stop()
})

const row = (text) => page.locator('.chat-view [data-message-id]').filter({ hasText: text })
const menu = () => page.getByTestId('message-context-menu')

describe('message actions and pins', () => {
  it('reacts from the menu of a right-clicked message', async () => {
    const target = row('Viewer e2e: the message to act on')
    await target.locator('.bubble').first().click({ button: 'right' })
    await menu().getByRole('group', { name: 'React' }).waitFor()
    const reacted = page.waitForResponse((r) => r.url().endsWith('/reaction') && r.request().method() === 'PUT')
    await menu()
      .getByRole('menuitemcheckbox', { name: /React with thumbs up/i })
      .click()
    assert.ok((await reacted).ok())
    await menu().waitFor({ state: 'detached' })
    await target.getByText('👍').waitFor()
  })

  it('pins the message: the bar shows it and the sheet lists it', async () => {
    await row('Viewer e2e: the message to act on').locator('.bubble').first().click({ button: 'right' })
    await menu().getByRole('menuitem', { name: 'Pin message' }).click()
    const bar = page.getByTestId('pinned-bar')
    await bar.getByText('Viewer e2e: the message to act on').waitFor()
    // A second pin, by a teammate, makes the count button appear; it opens the sheet.
    const act = (fields) =>
      e2e.service.control('POST', '/_control/act', {
        as: 'u_admin',
        team_id: DEMO_TEAM,
        channel_id: GENERAL,
        ...fields,
      })
    await act({ action: 'send_message', content: 'Viewer e2e: pinned by a teammate' })
    const second = row('Viewer e2e: pinned by a teammate')
    await second.waitFor()
    const pinnedBy = await act({ action: 'pin', message_id: await second.getAttribute('data-message-id') })
    assert.equal(pinnedBy.ok, true)
    // The newest pin leads the bar; the count covers the channel's earlier pins too.
    await bar.getByText('Viewer e2e: pinned by a teammate').waitFor()
    const count = bar.getByRole('button', { name: /^\d+ pinned messages$/ })
    const total = Number(await count.textContent())
    assert.ok(total >= 2)
    await count.click()
    const sheet = page.getByTestId('pinned-sheet')
    await sheet.getByText('Viewer e2e: the message to act on').waitFor()
    await sheet.getByText('Viewer e2e: pinned by a teammate').waitFor()
    assert.equal(await sheet.locator('li').count(), total)
    await page.keyboard.press('Escape')
    await sheet.waitFor({ state: 'detached' })
    // While the bar slides in from beneath the header, the header keeps its clicks.
    const headerOnTop = await page.evaluate(() => {
      const bar = document.querySelector('[data-testid="pinned-bar"]')
      bar.classList.add('pinned-slide-enter-from')
      const title = document.querySelector('.chat-header .title')
      const r = title.getBoundingClientRect()
      const hit = title.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2))
      bar.classList.remove('pinned-slide-enter-from')
      return hit
    })
    assert.equal(headerOnTop, true)
  })
})

describe('media viewer and file preview', () => {
  it('opens an album in the viewer and moves through it with the arrow keys', async () => {
    const album = page
      .locator('.chat-view [data-message-id]')
      .filter({ has: page.locator('img[src*="sky"], .cell') })
      .last()
    await album.locator('.cell').first().click()
    const viewer = page.locator('[data-screen="MediaViewerModal"]')
    await viewer.getByText('1 / 3').waitFor()
    await page.keyboard.press('ArrowRight')
    await viewer.getByText('2 / 3').waitFor()
    await page.keyboard.press('ArrowRight')
    await viewer.getByText('3 / 3').waitFor()
    await page.keyboard.press('ArrowRight')
    await viewer.getByText('3 / 3').waitFor()
    assert.equal(await viewer.getByRole('button', { name: 'Next' }).count(), 0)
    await page.keyboard.press('ArrowLeft')
    await viewer.getByText('2 / 3').waitFor()
    await page.keyboard.press('Escape')
    await viewer.waitFor({ state: 'detached' })
  })

  it('previews a PDF with its page count and closes cleanly while it draws', async () => {
    await row('report.pdf').getByRole('button').filter({ hasText: 'report' }).first().click()
    const preview = page.locator('[data-screen="FilePreviewModal"]')
    await preview.getByTestId('pdf-page-of').getByText('Page 1 of 30').waitFor()
    await preview.locator('.pdf-page canvas').first().waitFor()
    await page.waitForFunction(() => document.querySelectorAll('.pdf-page').length === 30)
    // Scrolling far down draws the pages there and gives back the first ones.
    await preview.locator('.body').evaluate((el) => (el.scrollTop = el.scrollHeight / 2))
    await page.waitForFunction(() => {
      const drawn = [...document.querySelectorAll('.pdf-page')].filter((p) => p.querySelector('canvas'))
      return drawn.length > 0 && drawn.every((p) => Number(p.dataset.page) > 5)
    })
    // Close while pages are being drawn: scroll again and close in the same turn.
    await preview.locator('.body').evaluate((el) => (el.scrollTop = el.scrollHeight))
    await preview.getByRole('button', { name: 'Close' }).click()
    await preview.waitFor({ state: 'detached' })
    await page.waitForTimeout(300)
    assert.deepEqual(page.errors, [])
    assert.equal(await page.locator('.pdf-page').count(), 0)
  })
})

describe('thread screen', () => {
  it('opens a thread from the menu, takes a reply, a picked and a dropped file, and the root counts them in the conversation', async () => {
    const root = row('Viewer e2e: the message to act on')
    const rootId = await root.getAttribute('data-message-id')
    await root.locator('.bubble').first().click({ button: 'right' })
    await menu().getByRole('menuitem', { name: 'Reply in thread' }).click()
    await page.waitForURL((url) => url.pathname === `/chat/thread/${rootId}`)
    const thread = page.locator('[data-screen="ThreadView"]')
    await thread.getByTestId('thread-root').getByText('Viewer e2e: the message to act on').waitFor()
    await thread.getByText('No replies yet').waitFor()
    const box = thread.getByRole('textbox')
    await box.fill('A reply in the thread')
    await box.press('Enter')
    await thread.getByTestId('thread-reply-count').getByText('1 Reply').waitFor()
    await thread.locator('[data-message-id]').filter({ hasText: 'A reply in the thread' }).first().waitFor()
    // A file picked in the thread is sent as a reply of the thread.
    await thread
      .locator('input[type=file]')
      .setInputFiles({ name: 'thread-notes.txt', mimeType: 'text/plain', buffer: Buffer.from('notes') })
    const sheet = page.getByRole('dialog')
    await sheet.getByText('thread-notes.txt').waitFor()
    await sheet.getByRole('button', { name: 'Send' }).click()
    await thread
      .locator('[data-message-id]:not([data-message-id^="local-"])')
      .filter({ hasText: 'thread-notes.txt' })
      .waitFor()
    await thread.getByTestId('thread-reply-count').getByText('2 Replies').waitFor()
    // A file dropped on the thread goes to the thread too.
    await page.evaluate(() => {
      const target = document.querySelector('.thread-view')
      for (const type of ['dragenter', 'dragover', 'drop']) {
        const transfer = new DataTransfer()
        transfer.items.add(new File(['dropped'], 'thread-drop.txt', { type: 'text/plain' }))
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }))
      }
    })
    await sheet.getByText('thread-drop.txt').waitFor()
    await sheet.getByRole('button', { name: 'Send' }).click()
    await thread.getByTestId('thread-reply-count').getByText('3 Replies').waitFor()

    const back = page.waitForURL((url) => url.pathname === `/chats/${GENERAL}`)
    await thread.getByRole('button', { name: 'Back' }).click()
    await back
    await row('Viewer e2e: the message to act on').getByRole('button', { name: '3 Replies' }).waitFor()
    // The count opens the thread again.
    await row('Viewer e2e: the message to act on').getByRole('button', { name: '3 Replies' }).click()
    await page.waitForURL((url) => url.pathname === `/chat/thread/${rootId}`)
    assert.deepEqual(page.errors, [])
  })
})
