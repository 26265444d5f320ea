// A card's files in the web build against the real stand-in: a picture and a file
// uploaded from the device are saved with the card, open in the viewer and the
// preview, and a second client sees them.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { signInAs } from './flows.mjs'
import { BUILT_API_ORIGIN, startE2E } from './harness.mjs'

const BOARD = '/board/b_launch'
const CARD = 'Write the FAQ page'

let e2e
before(async () => {
  // Uploads answer addresses on the origin the page knows as the service's.
  e2e = await startE2E({ serviceArgs: ['--public-origin', BUILT_API_ORIGIN] })
})
after(async () => {
  await e2e?.stop()
})

async function openCard() {
  const page = await e2e.newPage()
  await page.goto(e2e.url('/'))
  await signInAs(page, e2e.service)
  await page.goto(e2e.url(BOARD))
  await page.locator('[data-board-card]').filter({ hasText: CARD }).click()
  await page.getByRole('region', { name: 'Files' }).waitFor()
  return page
}

describe('card files', () => {
  it('attaches a picture and a file, which a second client then sees', async () => {
    const scratch = await e2e.browser.newPage({ viewport: { width: 120, height: 80 } })
    await scratch.setContent('<body style="margin:0;background:linear-gradient(90deg,#c63,#36c)"></body>')
    const png = await scratch.screenshot()
    await scratch.close()

    const page = await openCard()
    const files = page.getByRole('region', { name: 'Files' })
    await files.getByRole('button', { name: 'Add files' }).click()
    const chooser = page.waitForEvent('filechooser')
    await page.getByRole('menuitem', { name: 'Upload from device' }).click()
    await (
      await chooser
    ).setFiles([
      { name: 'sky.png', mimeType: 'image/png', buffer: png },
      { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('Questions people ask.\n') },
    ])
    await files.getByText('2/10').waitFor()
    await files.locator('.row').filter({ hasText: 'notes' }).getByText(/TXT/).waitFor()
    await files.locator('.tile img.picture').waitFor()
    // The picture opens in the media viewer, the text file in the file preview.
    await files.getByRole('button', { name: /^sky/ }).click()
    const viewer = page.locator('[data-screen="MediaViewerModal"]')
    await viewer.locator('img[alt]').first().waitFor()
    // On top of the card sheet: its close button takes the click.
    assert.equal(
      await viewer.getByRole('button', { name: 'Close' }).evaluate((b) => {
        const r = b.getBoundingClientRect()
        return b.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2))
      }),
      true,
    )
    await page.keyboard.press('Escape')
    await viewer.waitFor({ state: 'detached' })
    assert.ok(await files.isVisible(), 'the card sheet stays open under the viewer')
    await files.locator('.row').filter({ hasText: 'notes' }).getByRole('button').first().click()
    const preview = page.locator('[data-screen="FilePreviewModal"]')
    await preview.getByText('Questions people ask.').waitFor()
    await preview.getByRole('button', { name: 'Close' }).click()
    await preview.waitFor({ state: 'detached' })

    const other = await openCard()
    const theirs = other.getByRole('region', { name: 'Files' })
    await theirs.getByText('2/10').waitFor()
    await theirs.locator('.row').filter({ hasText: 'notes' }).waitFor()
    assert.equal(await theirs.locator('.tile').count(), 1)
    assert.deepEqual(page.errors, [])
    assert.deepEqual(other.errors, [])
  })
})
