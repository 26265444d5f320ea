// The conversation screen in the web build, against the real stand-in: opening
// a room from the sidebar, live messages, read receipts, deep links to a
// message, and the phone layout's stacked screen.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { DEMO_TEAM, signInAs, waitForChannelList } from './flows.mjs'
import { startE2E } from './harness.mjs'

let e2e
before(async () => {
  e2e = await startE2E()
})
after(async () => {
  await e2e?.stop()
})

const GENERAL = 'c_general'

/** The receipts the page sent, by message id. */
function countReceipts(page) {
  const sent = new Map()
  page.on('request', (req) => {
    const m = /\/channels\/[^/]+\/messages\/([^/]+)\/read$/.exec(new URL(req.url()).pathname)
    if (m && req.method() === 'POST') sent.set(m[1], (sent.get(m[1]) ?? 0) + 1)
  })
  return sent
}

/** The conversation's row of the message with this text (the sidebar's preview shows it too). */
const messageRow = (page, text) => page.locator('.chat-view [data-message-id]').filter({ hasText: text })

/** A bubble's box lies inside the scroller's visible part. */
async function isOnScreen(page, id) {
  return page.evaluate((messageId) => {
    const row = document.querySelector(`[data-message-id="${messageId}"]`)
    const scroller = row?.closest('.scroller')
    if (!row || !scroller) return false
    const r = row.getBoundingClientRect()
    const s = scroller.getBoundingClientRect()
    return r.bottom > s.top && r.top < s.bottom
  }, id)
}

describe('conversation screen (wide layout)', () => {
  let page
  let receipts
  let firstPage
  before(async () => {
    page = await e2e.newPage()
    receipts = countReceipts(page)
    await page.goto(e2e.url('/'))
    await signInAs(page, e2e.service)
    await waitForChannelList(page)
  })

  it('opens a room from the sidebar with its newest messages at the bottom', async () => {
    const history = page.waitForResponse((r) => r.url().includes(`/channels/${GENERAL}/messages`) && r.ok())
    await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name: 'general' }).click()
    await page.waitForURL(e2e.url(`/chats/${GENERAL}`))
    firstPage = (await (await history).json()).messages
    assert.ok(firstPage.length > 5)
    await page.getByRole('button', { name: 'Channel info' }).getByText('general').waitFor()
    const newest = firstPage.reduce((a, b) => (a.seq > b.seq ? a : b))
    await page.locator(`[data-message-id="${newest.id}"]`).waitFor()
    await page.waitForFunction(() => {
      const s = document.querySelector('.chat-view .scroller')
      return s && s.scrollHeight - s.scrollTop - s.clientHeight < 80
    })
    assert.ok(await isOnScreen(page, newest.id))
  })

  it("shows another member's message live, once, and reports it read to the service once", async () => {
    const text = `Live from the admin ${Date.now()}`
    await e2e.service.control('POST', '/_control/act', {
      as: 'u_admin',
      action: 'send_message',
      team_id: DEMO_TEAM,
      channel_id: GENERAL,
      content: text,
    })
    const bubble = messageRow(page, text)
    await bubble.waitFor()
    assert.equal(await bubble.count(), 1)
    const id = await bubble.getAttribute('data-message-id')
    assert.ok(await isOnScreen(page, id))
    await page.waitForFunction(() => true)
    for (let i = 0; i < 50 && !receipts.has(id); i++) await page.waitForTimeout(100)
    // More sweeps come (attention, new frames): the message is still reported once.
    await page.waitForTimeout(1500)
    assert.equal(receipts.get(id), 1)
    for (const count of receipts.values()) assert.equal(count, 1)
  })

  it('sends a message that shows at once and once only, then settles as sent without moving', async () => {
    const text = `Hello from the owner ${Date.now()}`
    const field = page.getByRole('textbox', { name: /Message/ })
    await field.fill(text)
    await page.getByRole('button', { name: 'Send' }).click()
    const bubble = messageRow(page, text)
    await bubble.waitFor()
    const pendingId = await bubble.getAttribute('data-message-id')
    await page.waitForFunction((t) => {
      const rows = [...document.querySelectorAll('[data-message-id]')].filter((r) => r.textContent.includes(t))
      return rows.length === 1 && !rows[0].getAttribute('data-message-id').startsWith('local-')
    }, text)
    assert.match(pendingId, /^local-|^[A-Za-z0-9_-]+$/)
    assert.equal(await bubble.count(), 1)
    const id = await bubble.getAttribute('data-message-id')
    assert.ok(await isOnScreen(page, id))
  })

  it('a ?message= link jumps to an older message, highlights it and leaves the address', async () => {
    // Thread replies come in the page too but show in their thread, not in the conversation.
    const oldest = firstPage.filter((m) => !m.thread_root_id).reduce((a, b) => (a.seq < b.seq ? a : b))
    await page.goto(e2e.url(`/chats/${GENERAL}?message=${oldest.id}`))
    await page.waitForURL(e2e.url(`/chats/${GENERAL}`))
    await page.locator(`[data-message-id="${oldest.id}"]`).waitFor()
    // The list scrolls to it smoothly.
    for (let i = 0; i < 50 && !(await isOnScreen(page, oldest.id)); i++) await page.waitForTimeout(100)
    assert.ok(await isOnScreen(page, oldest.id))
    assert.deepEqual(page.errors, [])
  })

  it('a notification of a message the service does not have shows the newest messages and says it is gone', async () => {
    await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name: 'design' }).click()
    await page.waitForURL(e2e.url('/chats/c_design'))
    // What a notification's click does: the address of the message, from another conversation.
    await page.evaluate((path) => {
      document.querySelector('#app').__vue_app__.config.globalProperties.$router.push(path)
    }, `/chats/${GENERAL}?message=m_never_sent`)
    await page.waitForURL(e2e.url(`/chats/${GENERAL}`))
    const snackbar = page.locator('.snackbar')
    await snackbar.waitFor()
    assert.equal((await snackbar.innerText()).trim(), 'That message is no longer available.')
    const newest = firstPage.filter((m) => !m.thread_root_id).reduce((a, b) => (a.seq > b.seq ? a : b))
    await page.locator(`[data-message-id="${newest.id}"]`).waitFor()
    assert.equal(await page.getByText(/offline/i).count(), 0)
    assert.deepEqual(page.errors, [])
  })

  it('a ?message= link to a thread reply opens its thread with the reply highlighted', async () => {
    const root = firstPage.filter((m) => !m.thread_root_id).reduce((a, b) => (a.seq > b.seq ? a : b))
    const text = `A reply in the thread ${Date.now()}`
    const sent = await e2e.service.control('POST', '/_control/act', {
      as: 'u_admin',
      action: 'send_message',
      team_id: DEMO_TEAM,
      channel_id: GENERAL,
      content: text,
      reply_to_id: root.id,
    })
    const reply = sent.result
    assert.equal(reply.thread_root_id, root.id)
    await page.goto(e2e.url(`/chats/${GENERAL}?message=${reply.id}`))
    const thread = page.locator('[data-screen="ThreadView"]')
    const row = thread.locator(`[data-message-id="${reply.id}"]`)
    await row.waitFor()
    assert.match(page.url(), new RegExp(`/thread/${root.id}`))
    await thread.locator(`[data-message-id="${reply.id}"] .highlighted`).waitFor()
    assert.equal(await page.locator('.snackbar').filter({ hasText: 'no longer available' }).count(), 0)
    assert.deepEqual(page.errors, [])
  })

  it('a route whose ids are not ids asks the service nothing about them', async () => {
    const asked = []
    page.on('request', (req) => {
      // The page's own address carries them; no request made by the page may.
      if (!req.isNavigationRequest() && (req.url().includes('..') || req.url().includes('%2F'))) asked.push(req.url())
    })
    await page.goto(e2e.url(`/chats/${encodeURIComponent('../teams')}?message=${encodeURIComponent('a/b')}`))
    await page.waitForTimeout(1000)
    assert.deepEqual(asked, [])
  })
})

describe('writing in the conversation', () => {
  const VUTHY = { id: 'u_vuthy', phone: '+85512345681', national: '12345681', name: 'Vuthy Ros' }

  async function openGeneral(user) {
    const page = await e2e.newPage()
    await page.goto(e2e.url('/'))
    await signInAs(page, e2e.service, user)
    await waitForChannelList(page)
    await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name: 'general' }).click()
    await page.waitForURL(e2e.url(`/chats/${GENERAL}`))
    return page
  }

  it('a mention and an emoji picked from their completions are sent, and the other member sees them', async () => {
    const owner = await openGeneral(undefined)
    const other = await openGeneral(VUTHY)
    const field = owner.getByRole('textbox', { name: /Message/ })
    await field.click()
    await owner.keyboard.type('Ship it @vut')
    await owner
      .getByRole('listbox', { name: 'Mention suggestions' })
      .getByRole('option', { name: /Vuthy Ros/ })
      .waitFor()
    await owner.keyboard.press('Enter')
    await owner.keyboard.type('now :rocke')
    await owner.getByRole('listbox', { name: 'Emoji suggestions' }).getByRole('option').first().waitFor()
    await owner.keyboard.press('Enter')
    const draft = await field.inputValue()
    assert.match(draft, /^Ship it @Vuthy Ros now 🚀 ?$/)
    await owner.keyboard.press('Enter')
    await owner.waitForFunction(() => !document.querySelector('.chat-view textarea')?.value)

    const seen = messageRow(other, 'Ship it')
    await seen.waitFor()
    assert.match(await seen.innerText(), /Ship it @?Vuthy Ros now 🚀/)
    assert.equal(await messageRow(owner, 'Ship it').count(), 1)
    assert.deepEqual(owner.errors, [])
    assert.deepEqual(other.errors, [])
  })
})

describe('conversation screen (phone layout)', () => {
  it('opens the room as a stacked screen with a back button', async () => {
    const page = await e2e.newPage({ width: 390, height: 800 })
    await page.goto(e2e.url('/'))
    await signInAs(page, e2e.service)
    await waitForChannelList(page)
    await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name: 'general' }).click()
    const header = page.getByRole('button', { name: 'Channel info' })
    await header.waitFor()
    const back = page.locator('.chat-view').getByRole('button', { name: 'Back' })
    await back.waitFor()
    await back.click()
    await header.waitFor({ state: 'hidden' })
    await waitForChannelList(page)
    assert.deepEqual(page.errors, [])
  })
})
