// A member whose connection drops and comes back, against the stand-in: what the
// owner did meanwhile (a message posted and deleted, a reply in a thread far up
// the history) shows as after a fresh start, and a text typed while away is sent
// once.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { actInTeam, eventually, signInAs, signedInPage, waitForChannelList } from './flows.mjs'
import { startE2E } from './harness.mjs'

const VUTHY = { id: 'u_vuthy', phone: '+85512345681', national: '12345681', name: 'Vuthy Ros' }
const GENERAL = 'c_general'
const NEWS = 'c_news'

let e2e
const owner = (action, fields) => actInTeam(e2e.service, 'u_owner', action, fields)

async function ownerSends(channelId, content, extra = {}) {
  const sent = await owner('send_message', { channel_id: channelId, content, ...extra })
  assert.equal(sent.ok, true, JSON.stringify(sent))
  return sent.result
}

before(async () => {
  e2e = await startE2E()
})
after(async () => {
  await e2e?.stop()
})

const messageRow = (page, text) => page.locator('.chat-view [data-message-id]').filter({ hasText: text })
const unreadRow = (page, name) =>
  page
    .locator('aside')
    .getByRole('region', { name: 'Unread' })
    .getByRole('button', { name: new RegExp(`^${name}\\b`) })

describe('back after the connection dropped', () => {
  it('no badge for a message deleted meanwhile, the far thread counts its new reply, and the text typed away arrives once', async () => {
    // A thread far up the history: more than a sync page of messages below it.
    const root = await ownerSends(GENERAL, 'Far root for the reconnect')
    await ownerSends(GENERAL, 'first reply', { reply_to_id: root.id })
    for (let i = 1; i <= 110; i++) await ownerSends(GENERAL, `filler ${i}`)

    const page = await e2e.newPage()
    await page.goto(e2e.url('/'))
    await signInAs(page, e2e.service, VUTHY)
    await waitForChannelList(page)
    // The member jumps to the root, so it is listed far below the newest message.
    await page.goto(e2e.url(`/chats/${GENERAL}?message=${encodeURIComponent(root.id)}`))
    const rootRow = messageRow(page, 'Far root for the reconnect')
    await rootRow.waitFor()
    await eventually(() => rootRow.getByText(/^\d+ Repl(y|ies)$/).allTextContents(), ['1 Reply'])

    // A message arrives live in another room: a badge.
    const gone = await ownerSends(NEWS, 'Posted, then taken back')
    await unreadRow(page, 'news').waitFor()

    // From here on, every text frame the page hands to a socket is counted in the page.
    await page.evaluate(() => {
      const send = WebSocket.prototype.send
      window.__sentTexts = []
      WebSocket.prototype.send = function (data) {
        try {
          const frame = JSON.parse(data)
          if (frame.type === 'send_message') window.__sentTexts.push(frame.payload.content)
        } catch {
          // Not a frame of ours.
        }
        return send.call(this, data)
      }
    })
    await page.setOffline(true)
    const field = page.getByRole('textbox', { name: /Message/ })
    await field.click()
    await page.keyboard.type('Typed while away')
    await page.keyboard.press('Enter')
    await messageRow(page, 'Typed while away').waitFor()

    const deleted = await owner('delete_message', { channel_id: NEWS, message_id: gone.id, force: true })
    assert.equal(deleted.ok, true, JSON.stringify(deleted))
    const brief = await ownerSends(NEWS, 'Here and gone')
    assert.equal((await owner('delete_message', { channel_id: NEWS, message_id: brief.id, force: true })).ok, true)
    await ownerSends(GENERAL, 'second reply', { reply_to_id: root.id })

    await page.setOffline(false)
    await eventually(() => unreadRow(page, 'news').count(), 0)
    await eventually(() => messageRow(page, 'Typed while away').count(), 1)
    // Sending took the timeline to the newest message: back up to the root.
    await messageRow(page, 'Typed while away').hover()
    for (let i = 0; i < 60 && (await rootRow.count()) === 0; i++) {
      await page.mouse.wheel(0, -1500)
      await page.waitForTimeout(100)
    }
    await eventually(() => rootRow.getByText(/^\d+ Repl(y|ies)$/).allTextContents(), ['2 Replies'])

    // The owner sees the text once; the member's page sent it once.
    const ownerPage = await signedInPage(e2e)
    await ownerPage.goto(e2e.url(`/chats/${GENERAL}`))
    await messageRow(ownerPage, 'Typed while away').first().waitFor()
    await eventually(() => messageRow(ownerPage, 'Typed while away').count(), 1)
    const sentTexts = () => page.evaluate(() => window.__sentTexts.filter((t) => t === 'Typed while away').length)
    await eventually(sentTexts, 1)
    assert.deepEqual(page.errors, [])
    assert.deepEqual(ownerPage.errors, [])
  })
})
