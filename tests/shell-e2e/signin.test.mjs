// Signing in inside the real shell, against the stand-in: the tokens live in the
// desktop's secret store, a restart opens signed in, a sign-out leaves no token
// anywhere, and a notification click opens its conversation.
//
// The shell's front end talks to the service at http://localhost:8080 (a build
// setting its page policy allows), so the stand-in takes that port; the test is
// skipped when something else holds it.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { By } from 'selenium-webdriver'
import { startStandIn } from '../browser-e2e/harness.mjs'
import { currentCode, makeProfile, portFree, startKeyring, startShell } from './harness.mjs'

const OWNER_PHONE = '+85512345678'

const path = (shell) => shell.script('return location.pathname + location.search')
const waitForPath = (shell, want, timeoutMs = 20000) =>
  shell.waitFor(`return location.pathname + location.search === ${JSON.stringify(want)}`, {
    timeoutMs,
    message: `the address ${want}`,
  })
const storedTokens = (shell) =>
  shell.script('return [localStorage.getItem("token"), localStorage.getItem("refreshToken")]')

const free = await portFree(8080)

describe('sign-in in the shell', { skip: free ? false : 'port 8080 is in use' }, () => {
  let service
  let profile
  let keyring
  let shell

  before(async () => {
    service = await startStandIn({ port: 8080 })
    profile = await makeProfile()
    keyring = await startKeyring(profile.env)
  })

  after(async () => {
    await shell?.stop()
    keyring?.kill()
    await service?.stop()
    await profile?.remove()
  })

  test('signs in with the authenticator code; the tokens go to the secret store, not page storage', async () => {
    shell = await startShell({ profile })
    await shell.waitForBridge()
    await shell.waitFor('return !!document.querySelector(\'input[type="tel"]\')', { message: 'the sign-in page' })
    await shell.driver.findElement(By.css('input[type="tel"]')).sendKeys('12345678')
    await shell.driver.findElement(By.xpath('//button[normalize-space()="Next"]')).click()
    await shell.waitFor('return !!document.querySelector(\'input[autocomplete="one-time-code"]\')', {
      message: 'the code step',
    })
    await shell.driver
      .findElement(By.css('input[autocomplete="one-time-code"]'))
      .sendKeys(await currentCode(service, OWNER_PHONE))
    await shell.driver.findElement(By.xpath('//button[normalize-space()="Verify"]')).click()
    await waitForPath(shell, '/home')
    await shell.waitFor('return !!document.querySelector(\'nav[aria-label="Channels"] button\')', {
      message: "the team's rooms",
    })
    assert.equal(
      await shell.script('return document.documentElement.dataset.webview'),
      'webkitgtk',
      'the Linux shell marks its engine for the style sheet',
    )
    assert.match(await shell.invokeOk('plugin:secrets|get', { key: 'token' }), /^[\w-]+\.[\w-]+\.[\w-]+$/)
    assert.ok(await shell.invokeOk('plugin:secrets|get', { key: 'refreshToken' }))
    assert.deepEqual(await storedTokens(shell), [null, null])
  })

  test('a notification click opens its conversation; a target with a foreign id is ignored', async () => {
    const emit = (payload) => shell.invokeOk('plugin:event|emit', { event: 'notification-clicked', payload })
    await emit({ channelId: '../settings', messageId: 'm1' })
    await emit({ channelId: 'c_design', messageId: 'a/b' })
    await new Promise((r) => setTimeout(r, 500))
    assert.equal(await path(shell), '/home')
    await emit({ channelId: 'c_design', messageId: 'm_42' })
    // The conversation opens; once it has looked for the message it drops the query from the address.
    await shell.waitFor('return location.pathname === "/chats/c_design"', { message: 'the conversation c_design' })
    await emit({ channelId: 'c_design', messageId: 'm_7', threadRootId: 'm_5' })
    await waitForPath(shell, '/chat/thread/m_5?channel=c_design&message=m_7')
  })

  test('starts again signed in, from the token in the secret store', async () => {
    await shell.stop()
    shell = await startShell({ profile })
    await shell.waitForBridge()
    await shell.waitFor('return !!document.querySelector(\'nav[aria-label="Main sections"]\')', {
      message: 'the signed-in layout',
    })
    assert.notEqual(await path(shell), '/')
  })

  test('signing out leaves no token in the secret store nor in page storage', async () => {
    await shell.driver.executeAsyncScript(`const done = arguments[0];
      const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
      pinia._s.get('auth').logout().then(() => done(true), (e) => done(String(e)));`)
    assert.equal(await shell.invokeOk('plugin:secrets|get', { key: 'token' }), null)
    assert.equal(await shell.invokeOk('plugin:secrets|get', { key: 'refreshToken' }), null)
    assert.deepEqual(await storedTokens(shell), [null, null])
    const sessions = await service.request('GET', '/_control/sockets')
    assert.equal(sessions.json.sockets.filter((s) => s.user_id === 'u_owner').length, 0, 'its socket is closed')
  })
})
