// Boards around the board screen, in the web build against the real stand-in: card
// comments seen live by another member (and in that member's board feed), the card
// sheet's title, assignees and sharing, the board list with its menu, and a chat
// message turned into a card that keeps the message as its source.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { DEMO_TEAM, eventually, signInAs } from './flows.mjs'
import { startE2E } from './harness.mjs'

const ADMIN = { id: 'u_admin', phone: '+85512345679', national: '12345679', name: 'Mealea Chan' }

let e2e
before(async () => {
  e2e = await startE2E()
})
after(async () => {
  await e2e?.stop()
})

async function signedIn(user, path) {
  const page = await e2e.newPage()
  await page.goto(e2e.url('/'))
  await signInAs(page, e2e.service, user)
  await page.goto(e2e.url(path))
  return page
}

// The sheet's own header holds its title.
const cardSheet = (page) => page.getByRole('dialog').filter({ hasText: 'Card details' })
const comments = (page) => cardSheet(page).locator('[data-comment-id] .body').allTextContents()

describe('boards around the board screen', () => {
  it('a comment reaches the other member live and lands in that member’s board feed', async () => {
    const owner = await signedIn(undefined, '/board/b_launch?card=k_press_kit')
    const admin = await signedIn(ADMIN, '/board/b_launch?card=k_press_kit')
    const seeded = ['I will have a first draft by Thursday.']
    await eventually(() => comments(owner), seeded)
    await eventually(() => comments(admin), seeded)

    await cardSheet(owner).getByRole('button', { name: 'Write a comment…' }).click()
    await owner.keyboard.type('Ready for review')
    await owner.keyboard.press('Enter')
    await eventually(() => comments(owner), [...seeded, 'Ready for review'])
    await eventually(() => comments(admin), [...seeded, 'Ready for review'])
    // Only the author may change it.
    const own = (page) => cardSheet(page).locator('[data-comment-id]', { hasText: 'Ready for review' })
    assert.equal(await own(owner).getByRole('button', { name: 'Comment actions' }).count(), 1)
    assert.equal(await own(admin).getByRole('button', { name: 'Comment actions' }).count(), 0)

    await admin.keyboard.press('Escape')
    await admin.getByRole('navigation', { name: 'Main sections' }).getByRole('button', { name: 'Inbox' }).click()
    await admin.getByRole('radio', { name: 'Boards' }).click()
    await admin
      .getByRole('button', { name: /Prepare the press kit/ })
      .first()
      .waitFor()
    assert.deepEqual(owner.errors, [])
    assert.deepEqual(admin.errors, [])
    await owner.context().close()
    await admin.context().close()
  })

  it('edits a card’s title and assignees and shares it to a conversation with a mention in the note', async () => {
    const page = await signedIn(undefined, '/board/b_launch?card=k_faq')
    const sheet = cardSheet(page)
    await sheet.getByRole('button', { name: 'Write the FAQ page' }).click()
    await sheet.locator('#board-card-title').fill('Write the FAQ and help pages')
    await page.keyboard.press('Enter')
    await sheet.getByRole('button', { name: 'Write the FAQ and help pages' }).waitFor()
    await page.getByRole('region', { name: 'To do' }).getByText('Write the FAQ and help pages').waitFor()

    await sheet.getByRole('button', { name: /^Assignee/ }).click()
    await page.getByRole('menuitemcheckbox', { name: /Mealea Chan/ }).click()
    await page.keyboard.press('Escape')
    await sheet.getByRole('button', { name: 'Assignee: Mealea Chan' }).waitFor()

    await sheet.getByRole('button', { name: 'Card actions' }).click()
    await page.getByRole('menuitem', { name: 'Share to chat' }).click()
    const share = page.getByRole('dialog', { name: 'Share card to…' })
    await share.getByRole('button', { name: 'general' }).click()
    // The note completes a mention of one of the conversation's members.
    const note = page
      .getByRole('dialog', { name: 'general' })
      .getByRole('textbox', { name: 'Add a message (optional)' })
    await note.click()
    await note.pressSequentially('Over to @Meal')
    await page.getByRole('option', { name: /Mealea Chan/ }).waitFor()
    await page.keyboard.press('Enter')
    assert.equal(await note.inputValue(), 'Over to @Mealea Chan ')
    const posted = page.waitForRequest((r) => r.method() === 'POST' && /\/channels\/[^/]+\/messages$/.test(r.url()))
    await page.getByRole('button', { name: 'Send' }).click()
    const body = JSON.parse((await posted).postData())
    assert.equal(body.content, 'Over to @Mealea Chan\n#Write the FAQ and help pages')
    assert.deepEqual(
      body.mentions.map((m) => [m.kind, m.user_id ?? m.card_id, m.start_offset, m.length]),
      [
        ['user', 'u_admin', 8, 12],
        ['card', 'k_faq', 21, 29],
      ],
    )
    await page.getByText('Shared to general').waitFor()
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })

  it('creates a board from the list, stars it to the top, and adds a member', async () => {
    const page = await signedIn(undefined, '/board')
    const list = page.getByRole('navigation', { name: 'Boards' })
    await list.getByText('Product launch').waitFor()

    await page.getByRole('button', { name: 'New board' }).first().click()
    const naming = page.getByRole('dialog', { name: 'New board' })
    await naming.getByRole('textbox', { name: 'Board name' }).fill('Roadmap')
    const before = page.url()
    await naming.getByRole('button', { name: 'New board' }).click()
    await page.waitForURL((url) => url.href !== before && /\/board\/.+/.test(url.pathname))
    await page.getByRole('heading', { name: 'Roadmap' }).first().waitFor()
    await list.getByText('Roadmap').waitFor()

    const row = list.getByRole('listitem').filter({ hasText: 'Roadmap' })
    await row.getByRole('button', { name: 'Board actions' }).click()
    await page.getByRole('menuitem', { name: 'Star' }).click()
    // The newest star leads the starred boards.
    await eventually(async () => (await list.getByRole('listitem').first().textContent()).includes('Roadmap'), true)

    await row.getByRole('button', { name: 'Board actions' }).click()
    await page.getByRole('menuitem', { name: 'Members' }).click()
    const members = page.getByRole('dialog', { name: 'Members' })
    const addable = members.getByRole('list', { name: 'Add someone' })
    await addable.getByText('Mealea Chan').waitFor()
    await addable.getByRole('listitem').filter({ hasText: 'Mealea Chan' }).getByRole('button').click()
    await eventually(
      () => members.locator('li').filter({ hasText: 'Mealea Chan' }).getByText('Member', { exact: true }).count(),
      1,
    )
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })

  it('turns a message of a conversation into a card that links back to it', async () => {
    const text = 'Board e2e: ship the release notes'
    await e2e.service.control('POST', '/_control/act', {
      as: 'u_admin',
      team_id: DEMO_TEAM,
      channel_id: 'c_general',
      action: 'send_message',
      content: text,
    })
    const page = await signedIn(undefined, '/chats/c_general')
    const message = page.locator('.chat-view [data-message-id]').filter({ hasText: text })
    await message.locator('.bubble').first().click({ button: 'right' })
    await page.getByTestId('message-context-menu').getByRole('menuitem', { name: 'Add to board' }).click()

    const picker = page.getByRole('dialog', { name: 'Add to which board?' })
    await picker.getByRole('button', { name: /Product launch/ }).click()
    // Archived columns are no place for a new card.
    const columns = page.getByRole('dialog', { name: 'Product launch' })
    await columns.getByRole('button', { name: /^Done/ }).waitFor()
    assert.equal(await columns.getByRole('button', { name: /Ideas/ }).count(), 0)
    await columns.getByRole('button', { name: /^In progress/ }).click()
    const draft = page.getByRole('dialog', { name: 'Add a card' })
    // The draft names the message's sender and starts from its text.
    await draft.getByText('Mealea Chan').waitFor()
    assert.equal(await draft.getByRole('textbox', { name: 'Title' }).inputValue(), text)
    await draft.getByRole('button', { name: 'Add a card' }).click()
    await page.getByText('Added to the board').waitFor()

    await page.goto(e2e.url('/board/b_launch'))
    const column = page.getByRole('region', { name: 'In progress' })
    // The card shows where it came from: the message's sender and text.
    await column.getByRole('button', { name: `Mealea Chan ${text}`, exact: true }).waitFor()
    await column.getByRole('button', { name: new RegExp(`^${text}`) }).click()
    await cardSheet(page).getByRole('button', { name: 'Card actions' }).click()
    const before = page.url()
    await page.getByRole('menuitem', { name: 'Go to message' }).click()
    await page.waitForURL((url) => url.href !== before && url.pathname === '/chats/c_general')
    await message.waitFor()
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })
})
