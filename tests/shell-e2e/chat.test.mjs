// Two people chat in one channel, each in a shell of their own (own profile, own
// session bus and keyring, as two desktop users have), against one stand-in. Then
// one of them restarts while the service holds back the channel's history: the
// conversation shows again from the cache, before the service has answered.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { By } from 'selenium-webdriver'
import { startStandIn } from '../browser-e2e/harness.mjs'
import { makeProfile, poll, portFree, signIn, startKeyring, startSessionBus, startShell } from './harness.mjs'

const GENERAL = 'c_general'
const OWNER_PHONE = '+85512345678'
const VUTHY_PHONE = '+85512345681'
/** Longer than any wait below: a row seen while it holds came from the cache. */
const HELD_HISTORY_MS = 120_000

const free = await portFree(8080)

/** The texts of the conversation's rows that contain `text`. */
const rowsWith = (shell, text) =>
  shell.script(
    `return [...document.querySelectorAll('.chat-view [data-message-id]')]
       .filter((r) => r.textContent.includes(arguments[0])).map((r) => r.getAttribute('data-message-id'))`,
    text,
  )

/** Waits until exactly one settled (not local) row of the conversation carries `text`. */
const waitForOneRow = (shell, text, timeoutMs = 30000) =>
  shell.waitFor(
    `const rows = [...document.querySelectorAll('.chat-view [data-message-id]')]
       .filter((r) => r.textContent.includes(${JSON.stringify(text)}))
     return rows.length === 1 && !rows[0].getAttribute('data-message-id').startsWith('local-')`,
    { timeoutMs, message: `one row with "${text}"` },
  )

/** Waits until the shell's message cache holds one message with exactly `text`. */
const waitCached = (shell, text) =>
  poll(
    `"${text}" in the cache`,
    async () => {
      const r = await shell.invoke('plugin:sql|select', {
        db: 'sqlite:orvendal_cache.db',
        query: 'SELECT id FROM messages WHERE content = ?',
        values: [text],
      })
      return 'ok' in r && r.ok.length === 1
    },
    30000,
  )

/** Opens general from the sidebar, as a person does. */
async function openGeneral(shell) {
  const row = By.xpath(
    '//nav[@aria-label="Channels"]//button[.//*[contains(@class, "name") and normalize-space()="general"]]',
  )
  // The list may draw its rows again between finding a button and asking about it.
  const shown = async () => {
    for (const b of await shell.driver.findElements(row)) if (await b.isDisplayed().catch(() => false)) return b
    return null
  }
  const deadline = Date.now() + 30000
  for (;;) {
    const button = await shown()
    if (
      button &&
      (await button.click().then(
        () => true,
        () => false,
      ))
    )
      break
    if (Date.now() > deadline) throw new Error('general is not in the sidebar')
    await new Promise((r) => setTimeout(r, 100))
  }
  await shell.waitFor(`return location.pathname === "/chats/${GENERAL}"`, { message: 'the address of general' })
  await shell.waitFor('return !!document.querySelector(".chat-view textarea")', { message: 'the composer' })
}

async function send(shell, text) {
  const field = await shell.driver.findElement(By.css('.chat-view textarea'))
  await field.click()
  await field.sendKeys(text)
  await shell.click(By.css('.chat-view button[aria-label="Send"]'))
}

const waitSignedIn = (shell) =>
  shell.waitFor('return !!document.querySelector(\'nav[aria-label="Main sections"]\')', {
    timeoutMs: 30000,
    message: 'the signed-in layout',
  })

const signedInUser = (shell) =>
  shell.waitFor(
    `return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('auth').user?.id`,
    {
      message: 'the signed-in user',
    },
  )

/** A person's own profile with its own session bus and keyring. */
async function person() {
  const profile = await makeProfile()
  const bus = await startSessionBus(profile)
  const keyring = await startKeyring(profile.env)
  return {
    profile,
    shell: null,
    async stop() {
      await this.shell?.stop()
      keyring.kill()
      bus.kill()
      await profile.remove()
    },
  }
}

describe('two people chatting in the shell', { skip: free ? false : 'port 8080 is in use' }, () => {
  let service
  let owner
  let vuthy
  const stamp = Date.now()
  const hello = `Hello from the owner ${stamp}`
  const reply = `Vuthy answers ${stamp}`

  before(async () => {
    service = await startStandIn({ port: 8080 })
    owner = await person()
    vuthy = await person()
  })
  after(async () => {
    await owner?.stop()
    await vuthy?.stop()
    await service?.stop()
  })

  test('each sees what the other writes in general, once', async () => {
    owner.shell = await startShell({ profile: owner.profile })
    await signIn(owner.shell, service, OWNER_PHONE)
    vuthy.shell = await startShell({ profile: vuthy.profile })
    await signIn(vuthy.shell, service, VUTHY_PHONE)
    assert.deepEqual([await signedInUser(owner.shell), await signedInUser(vuthy.shell)], ['u_owner', 'u_vuthy'])
    await openGeneral(owner.shell)
    await openGeneral(vuthy.shell)

    await send(owner.shell, hello)
    await waitForOneRow(owner.shell, hello)
    await waitForOneRow(vuthy.shell, hello)

    await send(vuthy.shell, reply)
    await waitForOneRow(vuthy.shell, reply)
    await waitForOneRow(owner.shell, reply)
    assert.equal((await rowsWith(owner.shell, hello)).length, 1)
  })

  test('a restart shows the conversation from the cache before the service answers', async () => {
    const settled = await rowsWith(owner.shell, hello)
    // The page gathers cache writes for a moment; a shell quit within it would start without them.
    for (const text of [hello, reply]) await waitCached(owner.shell, text)
    await owner.shell.stop()
    await service.control('POST', '/_control/faults', { history_delay_ms: HELD_HISTORY_MS })
    owner.shell = await startShell({ profile: owner.profile })
    await owner.shell.waitForBridge()
    // Signed in again from the keyring of this profile, as its own user.
    await waitSignedIn(owner.shell)
    assert.equal(await signedInUser(owner.shell), 'u_owner')
    if ((await owner.shell.script('return location.pathname')) !== `/chats/${GENERAL}`) await openGeneral(owner.shell)
    await waitForOneRow(owner.shell, hello)
    await waitForOneRow(owner.shell, reply)
    assert.deepEqual(await rowsWith(owner.shell, hello), settled, 'the same message, by its id')

    // The other one goes on writing; it arrives live although the history is still held.
    const more = `Still there? ${stamp}`
    await send(vuthy.shell, more)
    await waitForOneRow(owner.shell, more)
    await service.control('POST', '/_control/faults', { history_delay_ms: 0 })
  })
})
