// A file dropped on a conversation from another application's window, in the real
// shell: the web view hands the page no bytes, so the file comes through the shell's
// drop event and fs commands; the send sheet shows it, and once sent the message with
// the file is in the conversation and on the service.
//
// The shell's front end talks to the service at http://localhost:8080, so the
// stand-in takes that port; the test is skipped when something else holds it.
import assert from 'node:assert/strict'
import fs from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { By } from 'selenium-webdriver'
import { startStandIn } from '../browser-e2e/harness.mjs'
import { DEMO_OWNER, DEMO_TEAM, freshCode } from '../browser-e2e/flows.mjs'
import { dragOntoShell, portFree, startSignedInShell } from './harness.mjs'

const free = await portFree(8080)

describe('a file dropped on a conversation in the shell', { skip: free ? false : 'port 8080 is in use' }, () => {
  let service
  let signedIn
  let home

  before(async () => {
    home = await fs.mkdtemp(path.join(os.tmpdir(), 'orvendal-drop-send-'))
    service = await startStandIn({ port: 8080 })
    signedIn = await startSignedInShell(service)
  })

  after(async () => {
    await signedIn?.stop()
    await service?.stop()
    if (home) await fs.rm(home, { recursive: true, force: true })
  })

  test('is attached, shown in the send sheet, sent, and reaches the service', async () => {
    const { shell } = signedIn
    await shell.click(By.xpath('//nav[@aria-label="Channels"]//button[.//*[normalize-space()="general"]]'))
    await shell.waitFor('return location.pathname === "/chats/c_general" && !!document.querySelector(".chat-view")', {
      message: 'the conversation',
      timeoutMs: 30000,
    })
    const minutes = path.join(home, 'minutes.txt')
    const text = 'minutes of the meeting'
    await fs.writeFile(minutes, text)

    // Let go over the middle of the conversation (the window sits at x = 200 on the screen).
    await shell.script('window.__dragOver = false; addEventListener("dragover", () => (window.__dragOver = true), true)')
    await dragOntoShell([minutes], { x: 1000, y: 400, over: () => shell.script('return window.__dragOver') })
    const sheet = '[role="dialog"][aria-modal="true"]'
    await shell.waitFor(
      `const d = document.querySelector(${JSON.stringify(sheet)}); return !!d && d.textContent.includes('minutes.txt')`,
      { message: 'the send sheet with the dropped file', timeoutMs: 30000 },
    )
    assert.equal(await shell.script('return document.querySelector("[data-testid=drop-overlay]")'), null)
    await shell.click(By.css(`${sheet} button[aria-label="Send"]`))

    await shell.waitFor(
      `return [...document.querySelectorAll('.chat-view [data-message-id]:not([data-message-id^="local-"])')]
        .some((row) => row.textContent.includes('minutes.txt'))`,
      { message: 'the sent message with the file', timeoutMs: 30000 },
    )
    assert.equal(await shell.script(`return document.querySelectorAll(${JSON.stringify(sheet)}).length`), 0)

    // What the service keeps, read as the same user over its own API.
    const start = await service.control('POST', '/auth/start', { phone: DEMO_OWNER.phone })
    const code = await freshCode(service, DEMO_OWNER.phone)
    const session = await service.control('POST', '/auth/verify_totp', { user_id: start.user_id, code })
    const reply = await service.control(
      'GET',
      `/teams/${DEMO_TEAM}/channels/c_general/messages?limit=1`,
      undefined,
      session.token,
    )
    const newest = (reply.messages ?? reply).at(-1)
    assert.equal(newest.sender_id, DEMO_OWNER.id)
    assert.equal(newest.file_name, 'minutes.txt')
    assert.equal(newest.file_size, text.length)
  })
})
