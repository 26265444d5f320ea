// The files tab in the web build against the real stand-in: browsing a channel's
// files, making a folder, moving a file into it (a second client sees it there)
// and saving a file; a picture opens in the media viewer and a PDF in the preview.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { DEMO_OWNER, postTeamFile, signInAs } from './flows.mjs'
import { startE2E } from './harness.mjs'
import { makePdf } from './pdfFixture.mjs'

const ADMIN = { id: 'u_admin', phone: '+85512345679', national: '12345679', name: 'Mealea Chan' }
const REPORT = 'Quarterly numbers, for the files tab.\n'

let e2e
before(async () => {
  e2e = await startE2E()
  await postTeamFile(e2e.service, { name: 'report.txt', type: 'text/plain', bytes: Buffer.from(REPORT) })
  const scratch = await e2e.browser.newPage({ viewport: { width: 120, height: 80 } })
  await scratch.setContent('<body style="margin:0;background:linear-gradient(90deg,#c63,#36c)"></body>')
  await postTeamFile(e2e.service, { name: 'sky.png', type: 'image/png', bytes: await scratch.screenshot() })
  await scratch.close()
  await postTeamFile(e2e.service, { name: 'plan.pdf', type: 'application/pdf', bytes: Buffer.from(makePdf(3)) })
})
after(async () => {
  await e2e?.stop()
})

async function openFiles(user) {
  const page = await e2e.newPage()
  await page.goto(e2e.url('/'))
  await signInAs(page, e2e.service, user)
  await page.goto(e2e.url('/files'))
  return page
}

const fileRow = (page, name) => page.locator('.file-row').filter({ hasText: name })

describe('files tab', () => {
  it('opens a picture in the media viewer and a PDF in the file preview', async () => {
    const page = await openFiles(DEMO_OWNER)
    await fileRow(page, 'sky.png').getByRole('button', { name: /sky/ }).first().click()
    const viewer = page.locator('[data-screen="MediaViewerModal"]')
    await viewer.locator('img[alt]').first().waitFor()
    assert.equal(await page.getByRole('dialog', { name: 'sky.png' }).count(), 0, 'no file-actions sheet')
    await page.keyboard.press('Escape')
    await viewer.waitFor({ state: 'detached' })

    await fileRow(page, 'plan.pdf').getByRole('button', { name: /plan/ }).first().click()
    const preview = page.locator('[data-screen="FilePreviewModal"]')
    await preview.getByTestId('pdf-page-of').getByText('Page 1 of 3').waitFor()
    await preview.getByRole('button', { name: 'Close' }).click()
    await preview.waitFor({ state: 'detached' })
    assert.deepEqual(page.errors, [])
  })

  it('makes a folder, moves a file into it for everyone, and saves the file', async () => {
    const page = await openFiles(DEMO_OWNER)
    await fileRow(page, 'report.txt').waitFor()
    assert.ok(await page.getByRole('region', { name: 'Not in a folder' }).isVisible())

    await page.getByRole('button', { name: 'New folder' }).click()
    await page.getByLabel('Folder name').fill('Reports')
    await page.getByLabel('Folder name').press('Enter')
    const folder = page.locator('.folder-row').filter({ hasText: 'Reports' })
    await folder.waitFor()

    await fileRow(page, 'report.txt').getByRole('button', { name: 'File actions' }).click()
    await page.getByRole('button', { name: 'Move to folder' }).click()
    await page.getByRole('button', { name: 'Reports', exact: true }).click()
    await page.getByText('File moved').waitFor()
    await fileRow(page, 'report.txt').waitFor({ state: 'detached' })
    await folder.getByText('1 file(s)').waitFor()

    const other = await openFiles(ADMIN)
    const theirs = other.locator('.folder-row').filter({ hasText: 'Reports' })
    await theirs.getByText('1 file(s)').waitFor()
    await theirs.getByRole('button', { name: /Reports/ }).click()
    await fileRow(other, 'report.txt').waitFor()

    await folder.getByRole('button', { name: /Reports/ }).click()
    await fileRow(page, 'report.txt').getByRole('button', { name: 'File actions' }).click()
    // Chromium asks where to save through its save picker: the place chosen here keeps what is written.
    await page.evaluate(() => {
      window.showSaveFilePicker = async ({ suggestedName }) => ({
        name: suggestedName,
        createWritable: async () => {
          const parts = []
          return {
            write: async (blob) => void parts.push(await blob.text()),
            close: async () => void (window.__saved = { name: suggestedName, text: parts.join('') }),
            abort: async () => {},
          }
        },
      })
    })
    await page.getByRole('button', { name: 'Save to Downloads' }).click()
    await page.waitForFunction(() => window.__saved)
    assert.deepEqual(await page.evaluate(() => window.__saved), { name: 'report.txt', text: REPORT })
    assert.deepEqual(page.errors, [])
  })
})
