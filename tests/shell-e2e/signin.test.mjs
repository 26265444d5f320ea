// Signing in inside the real shell, against the stand-in: the tokens live in the
// desktop's secret store, a restart opens signed in, a sign-out leaves no token
// anywhere, and a notification click opens its conversation. With a locked keyring
// whose unlock prompt nobody answers, the sign-in still lands and says why.
//
// The shell's front end talks to the service at http://localhost:8080 (a build
// setting its page policy allows), so the stand-in takes that port; the test is
// skipped when something else holds it.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { startStandIn } from '../browser-e2e/harness.mjs'
import { makeProfile, portFree, signIn, startKeyring, startShell } from './harness.mjs'

const path = (shell) => shell.script('return location.pathname + location.search')
const waitForPath = (shell, want, timeoutMs = 20000) =>
  shell.waitFor(`return location.pathname + location.search === ${JSON.stringify(want)}`, {
    timeoutMs,
    message: `the address ${want}`,
  })
const storedTokens = (shell) =>
  shell.script('return [localStorage.getItem("token"), localStorage.getItem("refreshToken")]')

const free = await portFree(8080)

/**
 * The stand-in on 8080 and a profile with a keyring of its own (unlocked, or locked
 * with nobody to answer its prompt) for the enclosing suite. Its tests read
 * `service` and `profile` from the returned object once they run.
 */
function signInFixture({ locked = false } = {}) {
  const fixture = { service: null, profile: null }
  let keyring
  before(async () => {
    fixture.service = await startStandIn({ port: 8080 })
    fixture.profile = await makeProfile()
    keyring = await startKeyring(fixture.profile.env, { locked })
  })
  after(async () => {
    keyring?.kill()
    await fixture.service?.stop()
    await fixture.profile?.remove()
  })
  return fixture
}

describe('sign-in in the shell', { skip: free ? false : 'port 8080 is in use' }, () => {
  let shell
  after(() => shell?.stop())
  const f = signInFixture()

  test('signs in with the authenticator code; the tokens go to the secret store, not page storage', async () => {
    shell = await startShell({ profile: f.profile })
    await signIn(shell, f.service)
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
    const teammateSends = async (body) => {
      const r = await f.service.control('POST', '/_control/act', {
        as: 'u_lina',
        action: 'send_message',
        channel_id: 'c_design',
        ...body,
      })
      assert.ok(r.ok, JSON.stringify(r))
      return r.result.id
    }
    await emit({ channelId: '../settings', messageId: 'm1' })
    await emit({ channelId: 'c_design', messageId: 'a/b' })
    await new Promise((r) => setTimeout(r, 500))
    assert.equal(await path(shell), '/home')
    await emit({ channelId: 'c_design', messageId: 'm_42' })
    // The conversation opens; once it has looked for the message it drops the query from the address.
    await shell.waitFor('return location.pathname === "/chats/c_design"', { message: 'the conversation c_design' })
    // A thread that exists: one whose root the service does not know sends the screen back
    // to its channel once it has asked, so its address would show only for a moment.
    const root = await teammateSends({ content: 'Shall we review the mock-ups?' })
    const reply = await teammateSends({ content: 'Tomorrow works', reply_to_id: root })
    await emit({ channelId: 'c_design', messageId: reply, threadRootId: root })
    // The thread opens; once it has found the reply it drops the reply from the address and stays.
    const inThread = `return location.pathname === ${JSON.stringify(`/chat/thread/${root}`)} &&
      new URLSearchParams(location.search).get("channel") === "c_design" && !location.search.includes("message=")`
    await shell.waitFor(inThread, { message: `the thread ${root} of c_design`, timeoutMs: 20000 })
    await shell.waitFor(
      `return [...document.querySelectorAll("[data-message-id]")].some((r) => r.textContent.includes("Tomorrow works"))`,
      { message: 'the reply in the thread', timeoutMs: 20000 },
    )
    assert.ok(await shell.script(inThread), 'the thread stays open')
  })

  test('starts again signed in, from the token in the secret store', async () => {
    await shell.stop()
    shell = await startShell({ profile: f.profile })
    await shell.waitForBridge()
    await shell.waitFor('return !!document.querySelector(\'nav[aria-label="Main sections"]\')', {
      message: 'the signed-in layout',
    })
    assert.notEqual(await path(shell), '/')
  })

  test('signing out leaves no token in the secret store nor in page storage', async () => {
    // Sign-out ends in a load of the sign-in page, which may come before the answer.
    await shell.driver
      .executeAsyncScript(
        `const done = arguments[0];
      const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
      pinia._s.get('auth').logout().then(() => done(true), (e) => done(String(e)));`,
      )
      .catch((e) => {
        if (!/unload/.test(String(e?.message))) throw e
      })
    await shell.waitFor('return !!document.querySelector(\'input[type="tel"]\') && !!window.__ORVENDAL_SHELL__', {
      message: 'the sign-in page after signing out',
    })
    assert.equal(await shell.invokeOk('plugin:secrets|get', { key: 'token' }), null)
    assert.equal(await shell.invokeOk('plugin:secrets|get', { key: 'refreshToken' }), null)
    assert.deepEqual(await storedTokens(shell), [null, null])
    const sessions = await f.service.request('GET', '/_control/sockets')
    assert.equal(sessions.json.sockets.filter((s) => s.user_id === 'u_owner').length, 0, 'its socket is closed')
  })
})

describe(
  'sign-in in the shell with a locked keyring nobody unlocks',
  { skip: free ? false : 'port 8080 is in use' },
  () => {
    let shell
    after(() => shell?.stop())
    const f = signInFixture({ locked: true })

    test('a correct code signs in for this run and says why the session is not in the keyring', async () => {
      shell = await startShell({ profile: f.profile })
      await signIn(shell, f.service)
      // The unlock prompt stays open on the display; the sign-in goes on without it.
      await waitForPath(shell, '/home', 30000)
      await shell.waitFor('return !!document.querySelector(\'nav[aria-label="Channels"] button\')', {
        message: "the team's rooms",
      })
      const notice = await shell.waitFor(
        'return [...document.querySelectorAll("[role=status], [role=alert]")].map((e) => e.textContent).join(" ")',
        { message: 'a notice' },
      )
      assert.match(notice, /keyring didn.t open/)
      const [token, refresh] = await storedTokens(shell)
      assert.match(token, /^[\w-]+\.[\w-]+\.[\w-]+$/)
      assert.ok(refresh)
    })
  },
)
