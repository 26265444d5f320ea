// The update check, prompt and install in the real shell against the stand-in's
// update host. The shell runs from a copy of the executable in a temporary install
// folder; the signed "new build" is a small script that records the arguments it
// was started with, so the restart into it can be seen. A manual check from the
// settings that finds no manifest says so.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { By } from 'selenium-webdriver'
import { startStandIn } from '../browser-e2e/harness.mjs'
import { portFree, repoRoot, shellBinary, signIn, startShell } from './harness.mjs'

const vectors = path.join(repoRoot, 'shell/tests/plugins/update_vectors')
const base64 = (text) => Buffer.from(text).toString('base64')

// The manual check lives in the signed-in settings, so the stand-in takes the port the
// front end is built for.
const free = await portFree(8080)

describe('a manual update check in the shell', { skip: free ? false : 'port 8080 is in use' }, () => {
  let service
  let shell

  before(async () => {
    // An update host with nothing published: the check fails.
    service = await startStandIn({ port: 8080 })
    shell = await startShell({
      env: {
        ORVENDAL_TEST_UPDATE_ENDPOINT: `${service.origin}/desktop/latest.json`,
        ORVENDAL_TEST_UPDATE_PUBKEY: base64(await fs.readFile(path.join(vectors, 'test.pub'), 'utf8')),
      },
    })
    await signIn(shell, service)
    await shell.waitFor('return location.pathname === "/home"', { timeoutMs: 30000, message: 'the home screen' })
  })

  after(async () => {
    await shell?.stop()
    await service?.stop()
  })

  test('a check that cannot reach a manifest says "Couldn\'t check for updates"', async () => {
    await shell.script('history.pushState({}, "", "/settings"); dispatchEvent(new PopStateEvent("popstate"))')
    await shell.waitFor('return !!document.querySelector("[data-testid=settings-check-updates]")', {
      message: 'the check row in the settings',
    })
    // About is at the end of the settings: bring its row into view as a user would scroll to it.
    await shell.script(
      'document.querySelector("[data-testid=settings-check-updates]").scrollIntoView({ block: "center" })',
    )
    await shell.click(By.css('[data-testid="settings-check-updates"]'))
    await shell.waitFor(
      'return document.querySelector("[role=alert]")?.textContent.includes("Couldn\'t check for updates")',
      {
        message: 'the failure notice',
      },
    )
  })
})

describe('updates in the shell', () => {
  let root
  let updates
  let installed
  let restartLog
  let service
  let shell

  before(async () => {
    root = await fs.mkdtemp(path.join(os.tmpdir(), 'orvendal-update-'))
    updates = path.join(root, 'host')
    installed = path.join(root, 'install', 'orvendal')
    restartLog = path.join(root, 'restarted.txt')
    await fs.mkdir(updates)
    await fs.mkdir(path.dirname(installed))
    await fs.copyFile(shellBinary(), installed)
    await fs.chmod(installed, 0o755)
    service = await startStandIn({ args: ['--updates', updates] })
    shell = await startShell({
      binary: installed,
      env: {
        ORVENDAL_TEST_UPDATE_ENDPOINT: `${service.origin}/desktop/latest.json`,
        ORVENDAL_TEST_UPDATE_PUBKEY: base64(await fs.readFile(path.join(vectors, 'test.pub'), 'utf8')),
        ORVENDAL_RESTART_LOG: restartLog,
      },
    })
    await shell.waitForBridge()
  })

  after(async () => {
    await shell?.stop()
    await service?.stop()
    await fs.rm(root, { recursive: true, force: true })
  })

  // Publishes a build as version 1.0.7, signed with the test key by minisign.
  async function publish() {
    const file = path.join(updates, 'orvendal-1.0.7')
    await fs.writeFile(file, '#!/bin/sh\nprintf "%s\\n" "$@" > "$ORVENDAL_RESTART_LOG"\n')
    execFileSync(
      'minisign',
      [
        '-S',
        '-s',
        path.join(vectors, 'test.key'),
        '-m',
        file,
        '-x',
        `${file}.minisig`,
        '-t',
        // The signed size bounds the download.
        `version:1.0.7 file:orvendal-1.0.7 size:${(await fs.stat(file)).size}`,
      ],
      { stdio: 'ignore' },
    )
    const manifest = {
      version: '1.0.7',
      pub_date: '2026-12-17T00:00:00Z',
      notes: 'Test build',
      platforms: {
        'linux-x86_64': {
          url: `${service.origin}/desktop/files/orvendal-1.0.7`,
          signature: base64(await fs.readFile(`${file}.minisig`, 'utf8')),
        },
      },
    }
    await fs.writeFile(path.join(updates, 'latest.json'), JSON.stringify(manifest))
    return file
  }

  const promptShown = () => shell.script('return document.body.innerText.includes("Orvendal 1.0.7 is available")')
  const button = (text) => shell.driver.findElement(By.xpath(`//button[normalize-space()="${text}"]`))
  const reload = async () => {
    await shell.script('location.reload()')
    await shell.waitForBridge()
  }

  test('with no update published the check stays silent', async () => {
    assert.deepEqual(await shell.invoke('plugin:updater|check', {}), { err: 'download failed with HTTP status 404' })
    await new Promise((r) => setTimeout(r, 1000))
    assert.equal(await promptShown(), false)
    assert.equal(await shell.script('return document.body.innerText.includes("Couldn\'t check for updates")'), false)
  })

  test('a newer signed build is offered; "Later" hides the prompt until the next check', async () => {
    await publish()
    await reload()
    await shell.waitFor('return document.body.innerText.includes("Orvendal 1.0.7 is available")', {
      message: 'the update prompt',
    })
    await button('Later').click()
    await shell.waitFor('return !document.body.innerText.includes("Orvendal 1.0.7 is available")', {
      message: 'the prompt to close',
    })
    await reload()
    await shell.waitFor('return document.body.innerText.includes("Orvendal 1.0.7 is available")', {
      message: 'the prompt again at the next check',
    })
  })

  test('"Restart to update" installs the build in place and restarts into it', async () => {
    const file = await publish()
    // The driver's child, or found by its executable when the driver's list was read too early.
    const pid = shell.shellPid ?? execFileSync('pgrep', ['-f', '-o', installed]).toString().trim()
    const args = (await fs.readFile(`/proc/${pid}/cmdline`, 'utf8')).split('\0').filter(Boolean)
    await button('Restart to update').click()
    const deadline = Date.now() + 30000
    let recorded = ''
    while (!recorded && Date.now() < deadline) {
      recorded = await fs.readFile(restartLog, 'utf8').catch(() => '')
      await new Promise((r) => setTimeout(r, 100))
    }
    assert.deepEqual(recorded.split('\n').filter(Boolean), args.slice(1), 'restarted with the original arguments')
    assert.deepEqual(await fs.readFile(installed), await fs.readFile(file))
    assert.deepEqual(await fs.readdir(path.dirname(installed)), ['orvendal'], 'no temporary file left')
  })
})
