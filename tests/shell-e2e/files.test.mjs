// Saving a team file from the files tab in the real shell: the desktop's own save
// dialog (GTK, answered with xdotool on the private display) picks a folder that is
// not the downloads folder, and the file lands there and in no other place the
// user can see; only the download cache keeps its own copy. Then the storage
// settings: the cache's limit chosen there outlives a reload, and clearing the cache
// empties it on disk while the copy the user saved stays. Last, a PDF's preview
// opened by keyboard takes the focus, scrolls with the keys and gives focus back.
//
// The shell's front end talks to the service at http://localhost:8080, so the
// stand-in takes that port; the test is skipped when something else holds it.
import assert from 'node:assert/strict'
import fs from 'node:fs/promises'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { By, Key } from 'selenium-webdriver'
import { postTeamFile } from '../browser-e2e/flows.mjs'
import { startStandIn } from '../browser-e2e/harness.mjs'
import { makePdf } from '../browser-e2e/pdfFixture.mjs'
import { poll, portFree, startSignedInShell, xdotool } from './harness.mjs'

const REPORT = 'Quarterly numbers, saved from the shell.\n'

/** The files in the download cache's folder under the profile's data. */
async function cachedFiles(dataDir) {
  for (const app of await fs.readdir(dataDir).catch(() => [])) {
    const names = await fs.readdir(path.join(dataDir, app, 'orvendal', 'downloads')).catch(() => null)
    if (names) return names.filter((n) => !n.startsWith('.'))
  }
  return []
}

/** Every regular file under `dir` whose bytes are `text`. */
async function filesHolding(dir, text) {
  const found = []
  for (const entry of await fs.readdir(dir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue
    const full = path.join(entry.parentPath, entry.name)
    const bytes = await fs.readFile(full).catch(() => null)
    if (bytes?.toString() === text) found.push(full)
  }
  return found.sort()
}

const free = await portFree(8080)

describe('saving a file in the shell', { skip: free ? false : 'port 8080 is in use' }, () => {
  let service
  let signedIn
  let shell

  before(async () => {
    service = await startStandIn({ port: 8080 })
    await postTeamFile(service, { name: 'report.txt', type: 'text/plain', bytes: Buffer.from(REPORT) })
    await postTeamFile(service, {
      name: 'handbook.pdf',
      type: 'application/pdf',
      bytes: Buffer.from(makePdf(4, { linesPerPage: 12 })),
    })
    signedIn = await startSignedInShell(service)
    shell = signedIn.shell
  })

  after(async () => {
    await signedIn?.stop()
    await service?.stop()
  })

  const chosenDir = () => path.join(shell.dirs.home, 'Reports 2026')
  const chosen = () => path.join(chosenDir(), 'numbers.txt')
  const snackbarSays = (text) =>
    shell.waitFor(`return document.querySelector(".snackbar")?.textContent.includes(${JSON.stringify(text)})`, {
      message: `the notice "${text}"`,
      timeoutMs: 15000,
    })

  test('the native dialog writes the file where chosen and nowhere else', async () => {
    await shell.script('history.pushState({}, "", "/files"); dispatchEvent(new PopStateEvent("popstate"))')
    const row = By.xpath('//*[contains(@class,"file-row")][.//*[normalize-space()="report.txt"]]')
    await shell.waitFor(
      'return [...document.querySelectorAll(".file-row")].some((r) => r.textContent.includes("report.txt"))',
      { message: 'the file in the files tab', timeoutMs: 20000 },
    )
    await shell.driver.findElement(row).findElement(By.css('button[aria-label="File actions"]')).click()
    await shell.waitFor(
      'return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Save to Downloads")',
      {
        message: 'the save action',
      },
    )
    await shell.click(By.xpath('//button[normalize-space()="Save to Downloads"]'))

    const dialog = (
      await poll('the save dialog', () => xdotool('search', '--onlyvisible', '--name', '^Save to Downloads$'), 15000)
    ).split('\n')[0]

    // A folder of the user's own, not the downloads folder the dialog offers.
    await fs.mkdir(chosenDir())
    await xdotool('windowfocus', '--sync', dialog)
    await xdotool('key', '--window', dialog, 'ctrl+a')
    await xdotool('type', '--window', dialog, '--delay', '20', chosen())
    await xdotool('key', '--window', dialog, 'Return')

    await snackbarSays('Saved as numbers.txt')
    assert.equal(await fs.readFile(chosen(), 'utf8'), REPORT)
    // The only other copy is the download cache's, under the application's data.
    const copies = await filesHolding(shell.dirs.home, REPORT)
    const elsewhere = copies.filter(
      (f) => f !== chosen() && !f.includes(`${path.sep}orvendal${path.sep}downloads${path.sep}`),
    )
    assert.deepEqual(elsewhere, [])
    assert.deepEqual(await fs.readdir(shell.dirs.downloads), [])
    assert.deepEqual(await fs.readdir(chosenDir()), ['numbers.txt'])
  })

  test("the cache's limit outlives a reload; clearing empties the cache and keeps the saved copy", async () => {
    const openSettings = async () => {
      await shell.script('history.pushState({}, "", "/settings"); dispatchEvent(new PopStateEvent("popstate"))')
      await shell.waitFor('return !!document.querySelector(\'[data-testid="storage-settings"]\')', {
        message: 'the storage settings',
        timeoutMs: 15000,
      })
    }
    const capPressed = (mb) =>
      shell.script(`return document.querySelector('[data-testid="cache-cap-${mb}"]')?.getAttribute("aria-pressed")`)

    await openSettings()
    assert.equal((await cachedFiles(shell.dirs.data)).length, 1)
    await shell.waitFor(
      'return document.querySelector(\'[data-testid="storage-count"]\')?.textContent.trim() === "1 files on this device"',
      {
        message: 'the cached file counted',
      },
    )
    const other = (await capPressed(250)) === 'true' ? 500 : 250
    await shell.click(By.css(`[data-testid="cache-cap-${other}"]`))
    await snackbarSays('Cache limit updated')
    assert.equal(await capPressed(other), 'true')

    await shell.reload()
    await openSettings()
    await shell.waitFor(
      `return document.querySelector('[data-testid="cache-cap-${other}"]')?.getAttribute("aria-pressed") === "true"`,
      {
        message: 'the chosen limit after a reload',
      },
    )

    await shell.click(By.xpath('//*[@data-testid="storage-settings"]//button[normalize-space()="Clear cache"]'))
    await shell.waitFor('return !!document.querySelector(\'[role="alertdialog"]\')', { message: 'the confirmation' })
    await shell.click(By.xpath('//*[@role="alertdialog"]//button[normalize-space()="Clear"]'))
    await snackbarSays('Cache cleared')
    await shell.waitFor(
      'return document.querySelector(\'[data-testid="storage-count"]\')?.textContent.trim() === "0 files on this device"',
      {
        message: 'the emptied cache counted',
      },
    )
    assert.deepEqual(await cachedFiles(shell.dirs.data), [])
    assert.equal(await fs.readFile(chosen(), 'utf8'), REPORT)
  })

  test('a file larger than its message announces opens nowhere and leaves no file', async () => {
    // 100 KB behind a message that says 2 KB: the cache and the page's own fetch both stop.
    await postTeamFile(service, {
      name: 'notes.txt',
      type: 'text/plain',
      bytes: Buffer.alloc(100 * 1024, 'n'),
      size: 2 * 1024,
    })
    await shell.script('history.pushState({}, "", "/files"); dispatchEvent(new PopStateEvent("popstate"))')
    await shell.waitFor(
      'return [...document.querySelectorAll(".file-row")].some((r) => r.textContent.includes("notes.txt"))',
      { message: 'the file in the files tab', timeoutMs: 20000 },
    )
    await shell.click(
      By.xpath(
        '//div[contains(@class,"file-row")][.//*[normalize-space()="notes.txt"]]//button[contains(@class,"main")]',
      ),
    )
    await shell.waitFor(
      'return document.querySelector(\'[data-screen="FilePreviewModal"]\')?.textContent.includes("Could not open a preview of this file")',
      { message: 'the preview failing', timeoutMs: 20000 },
    )
    assert.equal(
      await shell.script(
        'return document.querySelector(\'[data-screen="FilePreviewModal"] pre.text\')?.textContent ?? ""',
      ),
      '',
    )
    // Nothing of it on disk: no cached file and no partial one.
    for (const app of await fs.readdir(shell.dirs.data)) {
      const left = await fs.readdir(path.join(shell.dirs.data, app, 'orvendal', 'downloads')).catch(() => [])
      assert.deepEqual(left, [], app)
    }
    await shell.driver.actions().sendKeys(Key.ESCAPE).perform()
    await shell.waitFor('return !document.querySelector(\'[data-screen="FilePreviewModal"]\')', {
      message: 'the preview closed',
    })
  })

  test("a PDF's preview opened by keyboard scrolls with the keys and gives focus back", async () => {
    const keys = (...k) =>
      shell.driver
        .actions()
        .sendKeys(...k)
        .perform()
    const active = (test) => `const el = document.activeElement; return !!el && (${test})`
    await shell.script('history.pushState({}, "", "/files"); dispatchEvent(new PopStateEvent("popstate"))')
    const opener = await shell.waitFor(
      `return [...document.querySelectorAll(".file-row")].find((r) => r.textContent.includes("handbook.pdf"))?.querySelector("button.main")`,
      { message: 'the PDF in the files tab', timeoutMs: 20000 },
    )
    await shell.script('arguments[0].focus()', opener)
    await keys(Key.ENTER)
    await shell.waitFor('return !!document.querySelector(\'[data-screen="FilePreviewModal"] .pdf-page canvas\')', {
      message: "the PDF's first page",
      timeoutMs: 30000,
    })
    await shell.waitFor(active('el.matches("[data-preview-close]")'), { message: 'focus on the close button' })
    // Tab reaches the document, and the page keys scroll it.
    const body = 'document.querySelector(".file-preview-backdrop .body")'
    for (let i = 0; i < 4 && !(await shell.script(active(`el === ${body}`))); i++) await keys(Key.TAB)
    assert.equal(await shell.script(active(`el === ${body}`)), true)
    assert.equal(await shell.script(`return ${body}.scrollTop`), 0)
    await keys(Key.PAGE_DOWN)
    await shell.waitFor(`return ${body}.scrollTop > 0`, { message: 'Page Down scrolling the PDF' })
    await keys(Key.END)
    await shell.waitFor(`const b = ${body}; return b.scrollTop >= b.scrollHeight - b.clientHeight - 1`, {
      message: 'End scrolling to the last page',
    })
    await keys(Key.HOME)
    await shell.waitFor(`return ${body}.scrollTop === 0`, { message: 'Home scrolling back to the top' })
    await keys(Key.ESCAPE)
    await shell.waitFor('return !document.querySelector(\'[data-screen="FilePreviewModal"]\')', {
      message: 'the preview closed',
    })
    assert.equal(await shell.script('return document.activeElement === arguments[0]', opener), true)
  })
})
