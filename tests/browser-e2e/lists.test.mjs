// The list screens in the web build against the stand-in: home (creating,
// pinning and ordering channels, a new message moving its room into Unread),
// direct conversations (hiding one with a deleted peer), the inbox and search.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { actInTeam, signedInPage, waitForChannelList } from './flows.mjs'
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
const rooms = () => sidebar().getByRole('navigation', { name: 'Channels' })
const row = (name) => rooms().getByRole('button', { name: new RegExp(`^${name}\\b`) })
const pinnedOrder = () => rooms().locator('.reorder-list > li .name').allTextContents()
async function openMenu(locator) {
  await locator.click({ button: 'right' })
  await page.getByRole('dialog').waitFor()
}

describe('home', () => {
  it('a list that fits in the sidebar has nothing to scroll', async () => {
    const scroller = sidebar().locator('.ptr')
    const [height, content] = await scroller.evaluate((el) => [el.clientHeight, el.scrollHeight])
    assert.equal(content, height)
  })

  it('creates a channel: a bad name is refused with its message, the new room opens', async () => {
    await sidebar().getByRole('button', { name: 'New channel' }).click()
    const dialog = page.getByRole('dialog', { name: 'New channel' })
    const name = dialog.getByPlaceholder('e.g. marketing')
    await name.fill('a')
    await dialog.getByRole('button', { name: 'Create' }).click()
    await dialog.getByText('Channel names need at least 2 characters.').waitFor()
    await name.fill('General')
    await name.press('Enter')
    await dialog.getByText('A channel with that name already exists.').waitFor()
    await name.fill('e2e-room')
    await dialog.getByRole('button', { name: 'Create' }).click()
    await dialog.waitFor({ state: 'detached' })
    await page.waitForURL(/\/chats\/c[\w-]+$/)
    await row('e2e-room').waitFor()
    assert.equal(await row('e2e-room').getAttribute('aria-current'), 'true')
  })

  it('pins two rooms, moves one up, and the order survives a reload', async () => {
    await openMenu(row('e2e-room'))
    await page.getByRole('button', { name: 'Pin to top' }).click()
    await openMenu(row('design'))
    await page.getByRole('button', { name: 'Pin to top' }).click()
    await page.waitForFunction(() => document.querySelectorAll('aside .reorder-list > li').length === 2)
    assert.deepEqual(await pinnedOrder(), ['design', 'e2e-room'])
    await openMenu(row('e2e-room'))
    assert.equal(await page.getByRole('button', { name: 'Move down' }).count(), 0)
    await page.getByRole('button', { name: 'Move up' }).click()
    await page.waitForFunction(
      () => document.querySelector('aside .reorder-list > li .name')?.textContent === 'e2e-room',
    )
    await page.reload()
    await waitForChannelList(page)
    await page.waitForFunction(() => document.querySelectorAll('aside .reorder-list > li').length === 2)
    assert.deepEqual(await pinnedOrder(), ['e2e-room', 'design'])
  })

  it('a new message moves its room into Unread with its preview', async () => {
    const unread = sidebar().getByRole('region', { name: 'Unread' })
    assert.equal(await unread.getByRole('button', { name: /^news\b/ }).count(), 0)
    await act('u_admin', 'send_message', { channel_id: 'c_news', content: 'Lunch at noon?' })
    const moved = unread.getByRole('button', { name: /^news\b/ })
    // The room's count and its preview can come in two renders: wait for the preview.
    await moved.filter({ hasText: 'Lunch at noon?' }).waitFor()
    assert.match(await moved.innerText(), /Mealea Chan: Lunch at noon\?/)
    assert.match(await moved.innerText(), /\b1\b/)
    assert.deepEqual(page.errors, [])
  })
})

describe('inbox', () => {
  it('lists a mention and a board notification and opens each', async () => {
    await act('u_admin', 'send_message', {
      channel_id: 'c_general',
      content: '@Dara Sok please review',
      mentions: [{ kind: 'user', user_id: 'u_owner', start_offset: 0, length: 9 }],
    })
    await act('u_admin', 'board_notify', {
      user_id: 'u_owner',
      kind: 'board_card_assigned',
      board_id: 'b_e2e',
      board_name: 'Roadmap',
      card_id: 'k_e2e',
      card_title: 'Ship the inbox',
    })
    await page.getByRole('navigation', { name: 'Main sections' }).getByRole('button', { name: 'Inbox' }).click()
    const entry = sidebar().getByRole('button').filter({ hasText: 'please review' })
    await entry.waitFor()
    assert.equal(await entry.locator('strong').innerText(), '@Dara Sok')
    const board = sidebar().getByRole('button').filter({ hasText: 'assigned you to a card' })
    await board.waitFor()
    assert.match(await board.innerText(), /on Ship the inbox · Roadmap/)

    // Each address is awaited from before the click: the screens opened replace it soon after (the
    // conversation drops the message once it has jumped to it, the board its card once handled).
    const toConversation = page.waitForURL((url) => url.pathname === '/chats/c_general', { waitUntil: 'commit' })
    await entry.click()
    await toConversation
    const toBoard = page.waitForURL(
      (url) => url.pathname === '/board/b_e2e' && url.searchParams.get('card') === 'k_e2e',
      { waitUntil: 'commit' },
    )
    await board.click()
    await toBoard

    // The board opened beside its own tab: back to the inbox for its board filter.
    await page.getByRole('navigation', { name: 'Main sections' }).getByRole('button', { name: 'Inbox' }).click()
    await sidebar().getByRole('radiogroup', { name: 'Filter inbox' }).getByRole('radio', { name: 'Boards' }).click()
    // Opening it read it: the board feed alone, with nothing left to mark read.
    await entry.waitFor({ state: 'detached' })
    await board.waitFor()
    assert.equal(await sidebar().getByRole('button', { name: 'Mark all read' }).count(), 0)
  })
})

describe('search', () => {
  it('finds a channel and opens its conversation', async () => {
    await page.getByRole('navigation', { name: 'Main sections' }).getByRole('button', { name: 'Home' }).click()
    await sidebar().getByRole('button', { name: 'Search channels' }).click()
    await page.waitForURL(e2e.url('/search'))
    await page.getByRole('searchbox', { name: 'Search channels' }).fill('sign')
    await page
      .locator('main')
      .getByRole('button', { name: /^design\b/ })
      .click()
    await page.waitForURL(e2e.url('/chats/c_design'))
  })

  it('finds a person and starts the conversation', async () => {
    await page.getByRole('navigation', { name: 'Main sections' }).getByRole('button', { name: 'DMs' }).click()
    await sidebar().getByRole('button', { name: 'Search people' }).click()
    await page.waitForURL(e2e.url('/dm/search'))
    await page.getByRole('searchbox', { name: 'Search people' }).fill('vuth')
    await page
      .locator('main')
      .getByRole('button', { name: /Vuthy Ros/ })
      .click()
    await page.waitForURL(e2e.url('/dm/new/u_vuthy'))
  })
})

describe('direct conversations', () => {
  it('hides and unhides the conversation of a deleted account', async () => {
    await act('u_owner', 'remove_member', { user_id: 'u_lina' })
    await page.getByRole('navigation', { name: 'Main sections' }).getByRole('button', { name: 'DMs' }).click()
    const dms = sidebar().getByRole('navigation', { name: 'Direct Messages' })
    const lina = dms.getByRole('button', { name: /Lina Keo/ })
    await page.waitForFunction(() => document.querySelector('aside')?.textContent?.includes('Deleted account'))
    await openMenu(lina)
    await page.getByRole('button', { name: 'Hide chat' }).click()
    await lina.waitFor({ state: 'detached' })

    await sidebar().getByRole('button', { name: 'More' }).click()
    await page.getByRole('menuitem', { name: /Hidden chats/ }).click()
    await page.waitForURL(e2e.url('/dm/hidden'))
    const hidden = page.locator('main').getByRole('button', { name: /Lina Keo/ })
    await openMenu(hidden)
    await page.getByRole('button', { name: 'Unhide chat' }).click()
    await page.locator('main').getByText('No hidden chats').waitFor()
    await dms.getByRole('button', { name: /Lina Keo/ }).waitFor()
    assert.deepEqual(page.errors, [])
  })
})
