// Calls in the real shell: its web view cannot carry one (no WebRTC in this
// engine's build), so placing a call or accepting one ends at once with the
// "unavailable" message, shown once, and no call screen is left behind. The stand-in offers
// calls (a media server is configured), so the call buttons are there.
//
// The shell's front end talks to the service at http://localhost:8080, so the
// stand-in takes that port; the test is skipped when something else holds it.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { By } from 'selenium-webdriver'
import { startStandIn } from '../browser-e2e/harness.mjs'
import { makeProfile, portFree, signIn, startKeyring, startShell } from './harness.mjs'

const UNAVAILABLE = 'Calls are unavailable on this device'

const free = await portFree(8080)

describe('calls in the shell', { skip: free ? false : 'port 8080 is in use' }, () => {
  let service
  let profile
  let keyring
  let shell

  before(async () => {
    process.env.ORVENDAL_MEDIA_SECRET = 'shell-test-media-secret'
    service = await startStandIn({ port: 8080, args: ['--media-url', 'ws://localhost:7880', '--media-key', 'k'] })
    profile = await makeProfile()
    keyring = await startKeyring(profile.env)
  })

  after(async () => {
    await shell?.stop()
    keyring?.kill()
    await service?.stop()
    await profile?.remove()
  })

  test('placing a call ends in the "unavailable" message once, with no call screen left', async () => {
    shell = await startShell({ profile })
    await signIn(shell, service)
    await shell.waitFor('return location.pathname === "/home"', { message: 'the signed-in home', timeoutMs: 30000 })
    // The direct conversation opens as the notification of the peer's new message opens
    // it when clicked. The page starts listening for clicks a moment after the sign-in,
    // so the click is repeated until the conversation is open (a late second click only
    // opens it again).
    const { result: sent } = await service.control('POST', '/_control/act', {
      as: 'u_admin',
      action: 'send_message',
      channel_id: 'd_owner_admin',
      content: 'Can we talk?',
    })
    const opened = 'return location.pathname === "/chats/d_owner_admin"'
    for (let i = 0; i < 30 && !(await shell.script(opened)); i++) {
      await shell.invokeOk('plugin:event|emit', {
        event: 'notification-clicked',
        payload: { channelId: 'd_owner_admin', messageId: sent.id },
      })
      await shell.waitFor(opened, { message: 'the conversation', timeoutMs: 1000 }).catch(() => undefined)
    }
    // The header offers calls once the service's settings say it has them and the
    // connection is up; the button is then the element under its own centre.
    await shell.waitFor(
      `const b = document.querySelector('.chat-view button[aria-label="Audio call"]');
       if (!b || b.disabled) return false;
       const r = b.getBoundingClientRect();
       return b.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));`,
      { message: 'the call button', timeoutMs: 30000 },
    )
    // Every message the snackbar shows from here on, each time it appears.
    await shell.script(`window.__shown = [];
      new MutationObserver((records) => {
        for (const r of records)
          for (const n of r.addedNodes)
            if (n.nodeType === 1 && n.classList.contains('snackbar')) window.__shown.push(n.textContent.trim());
      }).observe(document.querySelector('.snackbar-host'), { childList: true });`)
    await shell.click(By.css('button[aria-label="Audio call"]'))
    await shell.waitFor(`return document.body.innerText.includes(${JSON.stringify(UNAVAILABLE)})`, {
      message: 'the unavailable message',
    })
    await new Promise((r) => setTimeout(r, 1000))
    assert.deepEqual(await shell.script('return window.__shown'), [UNAVAILABLE])
    assert.equal(
      await shell.script('return document.querySelectorAll(\'[role="dialog"][aria-modal="true"]\').length'),
      0,
    )
    const phase = await shell.script(
      "return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('call').phase",
    )
    assert.equal(phase, 'idle')
  })

  test('an incoming call accepted here ends at once with the same message; the caller sees it failed', async () => {
    // Signed in and in the conversation with the caller since the test before.
    await shell.script('window.__shown.length = 0')
    const { result } = await service.control('POST', '/_control/act', {
      as: 'u_admin',
      action: 'call_start',
      channel_id: 'd_owner_admin',
      kind: 'video',
    })
    assert.equal(result?.call?.state, 'ringing', JSON.stringify(result))
    // The call screen is in place once its answer button is the element under its own centre.
    await shell.waitFor(
      `const b = document.querySelector('[role="dialog"] button[aria-label="Accept"]');
       if (!b) return false;
       const r = b.getBoundingClientRect();
       return b.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));`,
      { message: 'the incoming call', timeoutMs: 15000 },
    )
    await shell.click(By.css('[role="dialog"] button[aria-label="Accept"]'))
    await shell.waitFor(`return document.body.innerText.includes(${JSON.stringify(UNAVAILABLE)})`, {
      message: 'the unavailable message',
    })
    // No call screen at all, and the message once.
    assert.equal(
      await shell.script('return document.querySelectorAll(\'[role="dialog"][aria-modal="true"]\').length'),
      0,
    )
    await new Promise((r) => setTimeout(r, 1000))
    assert.deepEqual(await shell.script('return window.__shown'), [UNAVAILABLE])
    // The caller was told at once: the call ended as failed, logged in the conversation.
    await shell.waitFor('return document.querySelector(".chat-view").innerText.includes("Video call failed")', {
      message: 'the call log line',
    })
    const { result: again } = await service.control('POST', '/_control/act', {
      as: 'u_admin',
      action: 'call_start',
      channel_id: 'c_general',
    })
    assert.equal(again?.call?.state, 'active', 'the caller is free to call again')
  })
})
