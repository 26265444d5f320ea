// What the team owner does with the messages of #general in the web build,
// against the real stand-in: deleting a fresh message after confirming, an old
// one refused before anything is sent, a file row saved, a sender's profile, and
// a refusal of the service told in its own words.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { DEMO_TEAM, signInAs, teamUploader, waitForChannelList } from './flows.mjs'
import { startE2E } from './harness.mjs'

const GENERAL = 'c_general'
const ZIP = Buffer.from('PK\u0003\u0004 a small archive')

let e2e
let page
let firstPage
let upload
const deletes = []
before(async () => {
  e2e = await startE2E()
  // The service keeps message media to the team's own uploads, so the archive is uploaded first.
  upload = await teamUploader(e2e.service)
  page = await e2e.newPage()
  page.on('request', (req) => {
    if (req.method() === 'DELETE' && /\/messages\/[^/]+$/.test(new URL(req.url()).pathname)) deletes.push(req.url())
  })
  await page.goto(e2e.url('/'))
  await signInAs(page, e2e.service)
  await waitForChannelList(page)
  const history = page.waitForResponse((r) => r.url().includes(`/channels/${GENERAL}/messages`) && r.ok())
  await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name: 'general' }).click()
  await page.waitForURL(e2e.url(`/chats/${GENERAL}`))
  firstPage = (await (await history).json()).messages
})
after(async () => {
  await e2e?.stop()
})

const act = (fields) =>
  e2e.service.control('POST', '/_control/act', { as: 'u_admin', team_id: DEMO_TEAM, channel_id: GENERAL, ...fields })
const row = (text) => page.locator('.chat-view [data-message-id]').filter({ hasText: text })
const menu = () => page.getByTestId('message-context-menu')
const confirmation = () => page.getByRole('alertdialog')
const snackbar = () => page.locator('.snackbar')

async function openMenu(target) {
  await target.locator('.bubble').first().click({ button: 'right' })
  await menu().waitFor()
}

async function postFresh(text) {
  await act({ action: 'send_message', content: text })
  const target = row(text)
  await target.waitFor()
  return target
}

describe('the owner and the messages of a channel', () => {
  it('deletes a fresh message after confirming', async () => {
    const target = await postFresh('Owner e2e: delete me')
    await openMenu(target)
    await menu().getByRole('menuitem', { name: 'Delete message' }).click()
    await confirmation().getByText('Delete this message?').waitFor()
    assert.deepEqual(deletes, [])
    const answered = page.waitForResponse((r) => r.request().method() === 'DELETE')
    await confirmation().getByRole('button', { name: 'Delete' }).click()
    assert.equal((await answered).status(), 204)
    await target.waitFor({ state: 'detached' })
    await confirmation().waitFor({ state: 'detached' })
    assert.equal(deletes.length, 1)
  })

  it('says an old message is too old and sends nothing', async () => {
    const old = firstPage
      .filter((m) => !m.thread_root_id && m.content && Date.parse(m.created_at) < Date.now() - 10 * 60_000)
      .reduce((a, b) => (a.seq > b.seq ? a : b))
    const target = page.locator(`.chat-view [data-message-id="${old.id}"]`)
    await target.scrollIntoViewIfNeeded()
    const before = deletes.length
    await openMenu(target)
    await menu().getByRole('menuitem', { name: 'Delete message' }).click()
    await snackbar().getByText('Messages can only be deleted within 5 minutes of sending.').waitFor()
    assert.equal(await confirmation().count(), 0)
    assert.equal(deletes.length, before)
  })

  it("shows the service's words when it refuses", async () => {
    const target = await postFresh('Owner e2e: already gone')
    // Removed behind the page's back: the page still shows it, the service no longer has it.
    const id = await target.getAttribute('data-message-id')
    await act({ action: 'delete_quietly', message_id: id })
    await openMenu(target)
    await menu().getByRole('menuitem', { name: 'Delete message' }).click()
    const answered = page.waitForResponse((r) => r.request().method() === 'DELETE')
    await confirmation().getByRole('button', { name: 'Delete' }).click()
    const refusal = await answered
    assert.ok(!refusal.ok())
    const words = (await refusal.json()).error
    assert.ok(words)
    await snackbar().getByText(words).waitFor()
    assert.ok(!(await snackbar().innerText()).includes('{'))
  })

  it('saves a file row to the device', async () => {
    const stored = await upload({ name: 'bundle.zip', type: 'application/zip', bytes: ZIP })
    await act({
      action: 'send_message',
      content: '',
      file_url: stored.url,
      file_name: 'bundle.zip',
      file_mime_type: 'application/zip',
      file_size: ZIP.length,
    })
    // Chromium asks where to save through its save picker: the place chosen here keeps what is written.
    await page.evaluate(() => {
      window.showSaveFilePicker = async ({ suggestedName }) => ({
        name: suggestedName,
        createWritable: async () => {
          const parts = []
          return {
            write: async (blob) => void parts.push(await blob.text()),
            close: async () => void (window.__saved = { name: suggestedName, text: parts.join('') }),
            abort: async () => {},
          }
        },
      })
    })
    await page.locator('.chat-view').getByRole('button', { name: 'Save to Downloads' }).last().click()
    await page.waitForFunction(() => window.__saved)
    assert.deepEqual(await page.evaluate(() => window.__saved), { name: 'bundle.zip', text: ZIP.toString() })
  })

  it("opens a sender's profile from the timeline", async () => {
    await postFresh('Owner e2e: who wrote this?')
    await page.locator('.chat-view').getByRole('button', { name: "View Mealea Chan's profile" }).last().click()
    const profile = page.getByRole('dialog', { name: 'Mealea Chan' })
    await profile.getByText('+85512345679').waitFor()
    assert.deepEqual(page.errors, [])
  })
})
