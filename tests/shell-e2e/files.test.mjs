// Saving a team file from the files tab in the real shell: the desktop's own save
// dialog (GTK, answered with xdotool on the private display) picks a folder that is
// not the downloads folder, and the file lands there and in no other place the
// user can see; only the download cache keeps its own copy. Then the storage
// settings: the cache's limit chosen there outlives a reload, and clearing the cache
// empties it on disk while the copy the user saved stays.
//
// The shell's front end talks to the service at http://localhost:8080, so the
// stand-in takes that port; the test is skipped when something else holds it.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import fs from 'node:fs/promises'
import http from 'node:http'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { promisify } from 'node:util'
import { By } from 'selenium-webdriver'
import { startStandIn } from '../browser-e2e/harness.mjs'
import { makeProfile, portFree, signIn, startKeyring, startShell } from './harness.mjs'

const exec = promisify(execFile)
const TEAM = 't_demo'
const OWNER = '+85512345678'
const REPORT = 'Quarterly numbers, saved from the shell.\n'

async function xdotool(...args) {
  try {
    return (await exec('xdotool', args)).stdout.trim()
  } catch (e) {
    return e.code === 1 ? '' : Promise.reject(e) // "search" exits 1 when nothing matches
  }
}

function upload(origin, token, name, type, bytes) {
  const boundary = 'orvendal-shell-files'
  const body = Buffer.concat([
    Buffer.from(
      `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${name}"\r\nContent-Type: ${type}\r\n\r\n`,
    ),
    bytes,
    Buffer.from(`\r\n--${boundary}--\r\n`),
  ])
  return new Promise((resolve, reject) => {
    const req = http.request(
      `${origin}/teams/${TEAM}/upload/file`,
      {
        method: 'POST',
        headers: { authorization: `Bearer ${token}`, 'content-type': `multipart/form-data; boundary=${boundary}` },
      },
      (res) => {
        const chunks = []
        res.on('data', (c) => chunks.push(c))
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString()
          if (res.statusCode !== 200) reject(new Error(`upload: ${res.statusCode} ${text}`))
          else resolve(JSON.parse(text))
        })
      },
    )
    req.on('error', reject)
    req.end(body)
  })
}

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
  let profile
  let keyring
  let shell

  before(async () => {
    service = await startStandIn({ port: 8080 })
    const start = await service.control('POST', '/auth/start', { phone: OWNER })
    const { code } = await service.control('GET', `/_control/totp?phone=${encodeURIComponent(OWNER)}`)
    const session = await service.control('POST', '/auth/verify_totp', { user_id: start.user_id, code })
    const stored = await upload(service.origin, session.token, 'report.txt', 'text/plain', Buffer.from(REPORT))
    await service.control('POST', '/_control/act', {
      as: 'u_lina',
      action: 'send_message',
      channel_id: 'c_general',
      content: '',
      file_url: stored.url,
      file_name: 'report.txt',
      file_mime_type: 'text/plain',
      file_size: REPORT.length,
    })
    profile = await makeProfile()
    keyring = await startKeyring(profile.env)
    shell = await startShell({ profile })
    await signIn(shell, service)
    await shell.waitFor('return !!document.querySelector(\'nav[aria-label="Channels"] button\')', {
      message: "the team's rooms",
      timeoutMs: 20000,
    })
  })

  after(async () => {
    await shell?.stop()
    keyring?.kill()
    await service?.stop()
    await profile?.remove()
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
    await shell.driver.findElement(By.xpath('//button[normalize-space()="Save to Downloads"]')).click()

    const findDialog = async () =>
      (await xdotool('search', '--onlyvisible', '--name', '^Save to Downloads$')).split('\n')[0]
    const deadline = Date.now() + 15000
    let dialog = await findDialog()
    while (!dialog && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 100))
      dialog = await findDialog()
    }
    assert.ok(dialog, 'the save dialog did not appear')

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
    await shell.driver.findElement(By.css(`[data-testid="cache-cap-${other}"]`)).click()
    await snackbarSays('Cache limit updated')
    assert.equal(await capPressed(other), 'true')

    await shell.script('location.reload()')
    await shell.waitForBridge()
    await openSettings()
    await shell.waitFor(
      `return document.querySelector('[data-testid="cache-cap-${other}"]')?.getAttribute("aria-pressed") === "true"`,
      {
        message: 'the chosen limit after a reload',
      },
    )

    await shell.driver
      .findElement(By.xpath('//*[@data-testid="storage-settings"]//button[normalize-space()="Clear cache"]'))
      .click()
    await shell.waitFor('return !!document.querySelector(\'[role="alertdialog"]\')', { message: 'the confirmation' })
    await shell.driver.findElement(By.xpath('//*[@role="alertdialog"]//button[normalize-space()="Clear"]')).click()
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
})
