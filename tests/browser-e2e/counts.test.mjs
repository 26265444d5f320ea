// Figures the lists and the timeline show, against the stand-in: a deleted
// message takes its unread badge and its preview with it, and a thread's reply
// count after a fresh sign-in is the service's.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { actInTeam, eventually, signedInPage, waitForChannelList } from './flows.mjs'
import { startE2E } from './harness.mjs'

let e2e
let page
const act = (...args) => actInTeam(e2e.service, ...args)

before(async () => {
  e2e = await startE2E()
  page = await signedInPage(e2e)
})
after(async () => {
  await e2e?.stop()
})

const sidebar = () => page.locator('aside')
const newsRow = () =>
  sidebar()
    .getByRole('navigation', { name: 'Channels' })
    .getByRole('button', { name: /^news\b/ })

describe('counts', () => {
  it('another member deleting their message takes back the badge and the preview', async () => {
    const before = await newsRow().first().innerText()
    const sent = await act('u_admin', 'send_message', { channel_id: 'c_news', content: 'Wrong room, sorry' })
    const unread = sidebar().getByRole('region', { name: 'Unread' })
    await unread
      .getByRole('button', { name: /^news\b/ })
      .filter({ hasText: 'Wrong room, sorry' })
      .waitFor()

    const gone = await act('u_admin', 'delete_message', {
      channel_id: 'c_news',
      message_id: sent.result.id,
      force: true,
    })
    assert.equal(gone.ok, true, JSON.stringify(gone))
    await eventually(() => unread.getByRole('button', { name: /^news\b/ }).count(), 0)
    await eventually(() => newsRow().first().innerText(), before)
    // After a reload the service's list says the same.
    await page.reload()
    await waitForChannelList(page)
    await eventually(() => newsRow().first().innerText(), before)
    assert.deepEqual(page.errors, [])
  })

  it('a thread with three replies shows "3 Replies" after a fresh sign-in', async () => {
    await sidebar()
      .getByRole('button', { name: /^general\b/ })
      .first()
      .click()
    const counts = page.locator('main').getByText(/^\d+ Repl(y|ies)$/)
    await counts.first().waitFor()
    const shown = new Set(await counts.allTextContents())
    assert.deepEqual([...shown], ['3 Replies'])
    assert.deepEqual(page.errors, [])
  })
})
