// Channel and direct details in the web build against the stand-in: the owner
// renames a room, changes its notifications, invites and removes a member; a
// member sees only what members may do and the service refuses the rest; the
// shared media, files and links list, page and open.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { actInTeam, DEMO_TEAM, enterCode, enterPhone, freshCode, signInAs, teamUploader, waitForChannelList } from './flows.mjs'
import { BUILT_API_ORIGIN, startE2E } from './harness.mjs'
import { secretOf, totp } from './totp.mjs'

const LINA = { id: 'u_lina', phone: '+85512345680', national: '12345680', name: 'Lina Keo' }

let e2e
let owner
let lina
let roomId
const act = (...args) => actInTeam(e2e.service, ...args)

before(async () => {
  // The team's uploads are named on the origin the page knows the service by.
  e2e = await startE2E({ serviceArgs: ['--public-origin', BUILT_API_ORIGIN] })
  const made = await act('u_owner', 'create_channel', { name: 'e2e-details', member_ids: ['u_vuthy'] })
  roomId = made.result?.channel?.id ?? made.channel?.id
  assert.ok(roomId, JSON.stringify(made))
  owner = await e2e.newPage({ width: 1280, height: 800 })
  await owner.goto(e2e.url('/'))
  await signInAs(owner, e2e.service)
  await waitForChannelList(owner)
  lina = await e2e.newPage({ width: 1280, height: 800 })
  await lina.goto(e2e.url('/'))
  // Lina enrols her authenticator on her first sign-in.
  await enterPhone(lina, LINA.national)
  const url = await lina.getByRole('link', { name: 'Open authenticator app' }).getAttribute('href')
  await lina.getByRole('button', { name: 'Enter code manually' }).click()
  await lina.getByRole('button', { name: 'I saved them' }).click()
  await enterCode(lina, totp(secretOf(url)))
  await waitForChannelList(lina)
})
after(async () => {
  await e2e?.stop()
})

const rooms = (page) => page.locator('aside').getByRole('navigation', { name: 'Channels' })
const roomRow = (page, name) => rooms(page).getByRole('button', { name: new RegExp(`^${name}\\b`) })

async function openDetails(page, channelId) {
  const before = page.url()
  await page.goto(e2e.url(`/chats/${channelId}`))
  if (before === page.url()) await page.reload()
  await page.locator('[data-screen="ChatView"]').waitFor()
  await page.getByRole('button', { name: 'Channel info' }).click()
  const dialog = page
    .getByRole('dialog')
    .filter({ has: page.getByRole('button', { name: 'Close' }) })
    .first()
  await dialog.waitFor()
  return dialog
}

/** The members panel's heading: the number of members, whatever the search shows. */
const count = (panel, n) => panel.getByRole('heading', { name: `${n} members`, exact: true }).waitFor()

async function actions(page, dialog) {
  await dialog.getByRole('button', { name: 'Channel actions' }).click()
  const menu = page.getByRole('menu', { name: 'Channel actions' })
  await menu.waitFor()
  return menu
}

describe('channel details as the owner', () => {
  it('renames the room and the sidebar follows', async () => {
    const dialog = await openDetails(owner, roomId)
    await (await actions(owner, dialog)).getByRole('menuitem', { name: 'Edit channel' }).click()
    const sheet = owner.getByRole('dialog', { name: 'Edit channel' })
    await sheet.getByPlaceholder('e.g. marketing').fill('e2e-renamed')
    await sheet.getByRole('button', { name: 'Save' }).click()
    await sheet.waitFor({ state: 'detached' })
    await roomRow(owner, 'e2e-renamed').waitFor()
    // The panel is named after the room and shows the new name.
    await owner.getByRole('dialog', { name: 'e2e-renamed' }).waitFor()
  })

  it('changes the notify level', async () => {
    const dialog = await openDetails(owner, roomId)
    await dialog.getByRole('button', { name: /^Notifications/ }).click()
    const sheet = owner.getByRole('dialog', { name: 'Notifications' })
    await sheet.getByRole('radio', { name: 'Mentions only' }).click()
    await sheet.getByRole('radio', { name: 'Mentions only', checked: true }).waitFor()
    await owner.keyboard.press('Escape')
    await sheet.waitFor({ state: 'detached' })
    // Escape closed only the sheet; the panel shows the new level.
    await dialog.getByRole('button', { name: /Notifications.*Mentions only/ }).waitFor()
  })

  it('invites a member, who sees the room appear, then removes them', async () => {
    const dialog = await openDetails(owner, roomId)
    await dialog.getByRole('button', { name: /^Members/ }).click()
    const panel = dialog.getByRole('region', { name: 'Members' })
    await count(panel, 2)
    await owner.getByRole('button', { name: 'Add members' }).click()
    const sheet = owner.getByRole('dialog', { name: 'Add members' })
    await sheet.getByRole('button', { name: /Lina Keo/ }).click()
    // The sheet stays open and Lina leaves the candidates once she is a member.
    await sheet.getByRole('button', { name: /Lina Keo/ }).waitFor({ state: 'detached' })
    await roomRow(lina, 'e2e-renamed').waitFor()
    await owner.keyboard.press('Escape')
    await sheet.waitFor({ state: 'detached' })
    await count(panel, 3)
    // Searching narrows the rows but not the heading.
    await panel.getByRole('searchbox').fill('lina')
    await count(panel, 3)
    assert.equal(await panel.getByRole('button', { name: /^View .*'s profile$/ }).count(), 1)
    await panel.getByRole('button', { name: 'Remove' }).click()
    await owner.getByRole('alertdialog').getByRole('button', { name: 'Remove' }).click()
    await count(panel, 2)
    await roomRow(lina, 'e2e-renamed').waitFor({ state: 'detached' })
  })
})

describe('channel details as a member', () => {
  it('offers only leaving, and the service refuses what only admins may do', async () => {
    const dialog = await openDetails(lina, 'c_design')
    const menu = await actions(lina, dialog)
    assert.deepEqual(
      await menu
        .getByRole('menuitem')
        .allTextContents()
        .then((l) => l.map((s) => s.trim())),
      ['Leave channel'],
    )
    await lina.keyboard.press('Escape')
    await dialog.getByRole('button', { name: /^Members/ }).click()
    const panel = dialog.getByRole('region', { name: 'Members' })
    await count(panel, 3)
    assert.equal(await panel.getByRole('button', { name: 'Remove' }).count(), 0)
    assert.equal(await lina.getByRole('button', { name: 'Add members' }).count(), 0)

    const start = await e2e.service.control('POST', '/auth/start', { phone: LINA.phone })
    const signedIn = await e2e.service.control('POST', '/auth/verify_totp', {
      user_id: start.user_id,
      code: await freshCode(e2e.service, LINA.phone),
    })
    const path = `/teams/${DEMO_TEAM}/channels/c_design`
    for (const [method, target, body] of [
      ['PATCH', path, { name: 'taken-over' }],
      ['PATCH', path, { is_archived: true }],
      ['DELETE', `${path}/members/u_owner`, undefined],
      ['DELETE', path, undefined],
    ]) {
      const res = await e2e.service.request(method, target, body, signedIn.token)
      assert.equal(res.status, 403, `${method} ${target}: ${res.text}`)
    }
  })
})

describe('shared content', () => {
  it('lists, pages and opens media, files and links', async () => {
    // The files are the team's own uploads: messages take no others.
    const upload = await teamUploader(e2e.service)
    const stored = async (name, type) => (await upload({ name, type, bytes: Buffer.alloc(2048, name) })).url
    const media = async (n) => ({
      file_url: await stored(`photo-${n}.jpg`, 'image/jpeg'),
      file_name: `photo-${n}.jpg`,
      file_mime_type: 'image/jpeg',
      file_size: 2048,
    })
    await act('u_admin', 'send_message', {
      channel_id: 'c_design',
      file_url: await stored('plan.pdf', 'application/pdf'),
      file_name: 'plan.pdf',
      file_mime_type: 'application/pdf',
      file_size: 4096,
    })
    for (let n = 1; n <= 33; n++) await act('u_admin', 'send_message', { channel_id: 'c_design', ...(await media(n)) })
    await act('u_admin', 'send_message', { channel_id: 'c_design', content: 'see https://example.com/board' })

    const dialog = await openDetails(owner, 'c_design')
    const section = dialog.getByRole('region', { name: 'Shared content' })
    const tiles = section.getByRole('button', { name: /^photo-\d+\.jpg$/ })
    await tiles.nth(29).waitFor()
    assert.equal(await tiles.count(), 30)
    await tiles.nth(29).scrollIntoViewIfNeeded()
    await section.getByRole('button', { name: 'photo-1.jpg' }).waitFor()
    assert.equal(await tiles.count(), 33)
    // A tile opens the viewer on it, with the channel's other pictures beside it; Escape closes it.
    await section.getByRole('button', { name: 'photo-1.jpg' }).click()
    const viewer = owner.locator('[data-screen="MediaViewerModal"]')
    assert.equal(await viewer.locator('.counter').textContent(), '33 / 33')
    await owner.keyboard.press('Escape')
    await viewer.waitFor({ state: 'detached' })

    await section.getByRole('radio', { name: 'Files' }).click()
    await section.getByText('plan.pdf').waitFor()
    assert.equal(await tiles.count(), 0)

    await section.getByRole('radio', { name: 'Links' }).click()
    const link = section.getByRole('link', { name: /example\.com/ })
    await link.waitFor()
    assert.equal(await link.getAttribute('href'), 'https://example.com/board')
    // Nothing leaves loopback: the browser window the app would open is recorded instead.
    await owner.evaluate(() => {
      window.__opened = []
      window.open = (url) => {
        window.__opened.push(String(url))
        return null
      }
    })
    await link.click()
    assert.deepEqual(await owner.evaluate(() => window.__opened), ['https://example.com/board'])
    // The panel is still there, unchanged.
    await section.getByRole('radio', { name: 'Links', checked: true }).waitFor()
    // Looking at it: DETAILS_SHOTS=<folder> keeps a picture of each tab.
    if (process.env.DETAILS_SHOTS) {
      for (const tab of ['Links', 'Files', 'Media']) {
        await section.getByRole('radio', { name: tab }).click()
        await owner.screenshot({ path: `${process.env.DETAILS_SHOTS}/details-${tab}.png` })
      }
    }
  })
})
