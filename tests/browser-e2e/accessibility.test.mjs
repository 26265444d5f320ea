// Without a mouse and with a screen reader, in the web build against the stand-in:
// axe-core (WCAG 2.1 A and AA, and its dialog-name and scrollable-region rules)
// finds no critical or serious violation on the main screens, the file preview,
// the send sheet, the members layer and the card sheet in either theme, and the
// keyboard alone keeps the conversation on an Escape that closes the mention
// list, stays inside open dialogs and layers and gets focus back on closing,
// scrolls a PDF, moves a card without losing focus, and opens a focused message's
// menu with Shift+F10.
import assert from 'node:assert/strict'
import { createRequire } from 'node:module'
import { after, before, describe, it } from 'node:test'
import { DEMO_TEAM, postTeamFile, signInAs, waitForChannelList } from './flows.mjs'
import { startE2E } from './harness.mjs'
import { makePdf } from './pdfFixture.mjs'

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js')
const GENERAL = 'c_general'
const BOARD = '/board/b_launch'
const CARD = 'Write the FAQ page'
const TEXT = 'Accessibility e2e: a message with a thread'
const PDF = 'notes.pdf'

let e2e
let picture
before(async () => {
  e2e = await startE2E()
  const scratch = await e2e.browser.newPage({ viewport: { width: 160, height: 120 } })
  await scratch.setContent('<body style="margin:0;background:#36c"></body>')
  picture = await scratch.screenshot()
  await scratch.close()
  const act = (fields) =>
    e2e.service.control('POST', '/_control/act', { as: 'u_admin', team_id: DEMO_TEAM, channel_id: GENERAL, ...fields })
  const root = await act({ action: 'send_message', content: TEXT })
  const rootId = root.result?.message?.id ?? root.result?.id
  assert.ok(rootId, JSON.stringify(root))
  await act({ action: 'send_message', content: 'A reply in the thread', reply_to_id: rootId })
  // A picture posted as a team file: in the conversation, the viewer and the files tab.
  await postTeamFile(e2e.service, { name: 'sky.png', type: 'image/png', bytes: picture })
  // A PDF longer than the preview's window, for its focus and keyboard scrolling.
  await postTeamFile(e2e.service, {
    name: PDF,
    type: 'application/pdf',
    bytes: Buffer.from(makePdf(4, { linesPerPage: 12 })),
  })
})
after(async () => {
  await e2e?.stop()
})

async function signedIn(colorScheme = 'dark') {
  const page = await e2e.newPage({ colorScheme })
  await page.goto(e2e.url('/'))
  await signInAs(page, e2e.service)
  await waitForChannelList(page)
  return page
}

async function openGeneral(page) {
  await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name: 'general' }).click()
  await page.waitForURL(e2e.url(`/chats/${GENERAL}`))
  await page.getByRole('log', { name: 'Messages' }).waitFor()
}

const composer = (page) => page.locator('.chat-view textarea.field')
const focusedIn = (locator) => locator.evaluate((el) => el.contains(document.activeElement))
const isFocused = (locator) => locator.evaluate((el) => el === document.activeElement)
const pdfRow = (page) =>
  page
    .locator('.chat-view [data-message-id]')
    .filter({ hasText: PDF })
    .getByRole('button')
    .filter({ hasText: 'notes' })
    .first()
const filePreview = (page) => page.getByRole('dialog', { name: PDF })
const sendSheet = (page) => page.getByRole('dialog', { name: 'Attach file' })
const membersRow = (details) => details.getByRole('button', { name: /^Members/ })
const membersLayer = (details) => details.getByRole('region', { name: 'Members' })
const cardTile = (page) => page.locator('[data-board-card]').filter({ hasText: CARD })
const cardSheet = (page) => page.getByRole('dialog', { name: 'Card details' })

/** Tab and Shift+Tab a few times each: focus stays inside `container`. */
async function tabsStayIn(page, container, what, tabs = 12) {
  for (let i = 0; i < tabs; i++) {
    await page.keyboard.press('Tab')
    assert.equal(await focusedIn(container), true, `Tab ${i + 1} left ${what}`)
  }
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Shift+Tab')
    assert.equal(await focusedIn(container), true, `Shift+Tab ${i + 1} left ${what}`)
  }
}

/**
 * Picks `file` through the focused attach button's file chooser, by keyboard. The
 * page takes over file choosers only once a listener is on, asynchronously: the
 * listener goes on (and stays) before the key is pressed, or the chooser can open
 * unseen.
 */
const choosers = new WeakMap()
function catchFileChoosers(page) {
  page.on('filechooser', (chooser) => choosers.get(page)?.(chooser))
}
async function pickByKeyboard(page, file) {
  const chooser = new Promise((resolve) => choosers.set(page, resolve))
  await page.keyboard.press('Enter')
  await (await chooser).setFiles(file)
}

/** The critical and serious violations on the page as it is now, as "rule: targets". */
async function violations(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE })
  return page.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
      // Filed as best practice, but a dialog without a name or a scroller the
      // keyboard cannot reach fails a screen-reader or keyboard user all the same.
      rules: { 'aria-dialog-name': { enabled: true }, 'scrollable-region-focusable': { enabled: true } },
      resultTypes: ['violations'],
    })
    return result.violations
      .filter((v) => v.impact === 'critical' || v.impact === 'serious')
      .map(
        (v) =>
          `${v.id} (${v.impact}): ${v.nodes.map((n) => `${n.target.join(' ')} ${n.html.slice(0, 160)}`).join(' | ')}`,
      )
  })
}

for (const theme of ['dark', 'light']) {
  describe(`axe over the main screens, ${theme}`, () => {
    let page
    const expectClean = async (screen) => {
      // Colours are read after transitions (hover, selection) have settled.
      await page.waitForTimeout(300)
      assert.deepEqual(await violations(page), [], screen)
    }

    it('sign-in', async () => {
      page = await e2e.newPage({ colorScheme: theme, storage: { theme } })
      await page.goto(e2e.url('/'))
      await page.getByRole('button').first().waitFor()
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme ?? 'dark'), theme)
      await expectClean('sign-in')
    })

    it('home', async () => {
      await signInAs(page, e2e.service)
      await waitForChannelList(page)
      await expectClean('home')
    })

    it('a conversation with the mention list open', async () => {
      await openGeneral(page)
      await composer(page).click()
      await page.keyboard.type('@')
      await page.getByRole('listbox', { name: 'Mention suggestions' }).getByRole('option').first().waitFor()
      try {
        await expectClean('conversation')
      } finally {
        await page.keyboard.press('Escape')
        await composer(page).fill('')
      }
    })

    it('the viewer', async () => {
      await page.getByRole('button', { name: 'sky.png' }).last().click()
      await page.locator('[data-screen="MediaViewerModal"]').waitFor()
      await expectClean('viewer')
      await page.keyboard.press('Escape')
      await page.locator('[data-screen="MediaViewerModal"]').waitFor({ state: 'detached' })
    })

    it('the file preview of a PDF', async () => {
      await pdfRow(page).click()
      await filePreview(page).getByText('Page 1 of 4').waitFor()
      await expectClean('file preview')
      await page.keyboard.press('Escape')
      await filePreview(page).waitFor({ state: 'detached' })
    })

    it('the send sheet of a picked picture', async () => {
      await page
        .locator('.chat-view input[type=file]')
        .setInputFiles({ name: 'pick.png', mimeType: 'image/png', buffer: picture })
      await sendSheet(page).locator('img').first().waitFor()
      await expectClean('send sheet')
      await page.keyboard.press('Escape')
      await sendSheet(page).waitFor({ state: 'detached' })
    })

    it('channel details and its members', async () => {
      await page.getByRole('button', { name: 'Channel info' }).click()
      const dialog = page.getByRole('dialog').first()
      await dialog.waitFor()
      await page.waitForTimeout(400)
      await expectClean('channel details')
      await membersRow(dialog).click()
      await membersLayer(dialog).getByText('Admin', { exact: true }).first().waitFor()
      await expectClean('members')
      await page.keyboard.press('Escape')
      await membersLayer(dialog).waitFor({ state: 'detached' })
      await page.keyboard.press('Escape')
      await dialog.waitFor({ state: 'detached' })
    })

    it('a thread', async () => {
      await page.locator('.chat-view [data-message-id]').filter({ hasText: TEXT }).first().click({ button: 'right' })
      await page.getByRole('menuitem', { name: /thread/ }).click()
      await page.locator('[data-screen="ThreadView"]').getByText('A reply in the thread').waitFor()
      await expectClean('thread')
    })

    it('board and card sheet', async () => {
      await page.goto(e2e.url(BOARD))
      await page.getByRole('region', { name: 'To do' }).waitFor()
      await expectClean('board')
      await cardTile(page).click()
      await cardSheet(page).getByRole('region', { name: 'Files' }).waitFor()
      await page.waitForTimeout(400)
      await expectClean('card sheet')
      await page.keyboard.press('Escape')
      await cardSheet(page).waitFor({ state: 'detached' })
    })

    it('files and settings', async () => {
      await page.goto(e2e.url('/files'))
      await page.locator('.file-row').first().waitFor()
      await page.waitForTimeout(400)
      await expectClean('files')
      await page.goto(e2e.url('/settings'))
      await page.getByRole('group', { name: 'Appearance' }).waitFor()
      await expectClean('settings')
    })
  })
}

describe('the keyboard alone', () => {
  let page
  before(async () => {
    page = await signedIn()
    catchFileChoosers(page)
    await openGeneral(page)
  })

  it('Escape with the mention list open closes the list and keeps the conversation and the focus', async () => {
    await composer(page).focus()
    await page.keyboard.type('Hello @')
    const list = page.getByRole('listbox', { name: 'Mention suggestions' })
    await list.getByRole('option').first().waitFor()
    const field = composer(page)
    assert.equal(await field.getAttribute('role'), 'combobox')
    assert.equal(await field.getAttribute('aria-expanded'), 'true')
    const active = await field.getAttribute('aria-activedescendant')
    assert.equal(await page.locator(`[id="${active}"]`).getAttribute('role'), 'option')
    await page.keyboard.press('Escape')
    await list.waitFor({ state: 'detached' })
    await page.waitForTimeout(300)
    assert.equal(new URL(page.url()).pathname, `/chats/${GENERAL}`)
    assert.equal(await field.evaluate((el) => el === document.activeElement), true)
    // Nothing left to close: the next Escape leaves the conversation.
    await field.fill('')
    await page.keyboard.press('Escape')
    await page.waitForURL((url) => url.pathname !== `/chats/${GENERAL}`)
    await openGeneral(page)
  })

  it('Tab stays inside channel details, the page behind is inert, and closing gives the composer the focus', async () => {
    const opener = page.getByRole('button', { name: 'Channel info' })
    await opener.focus()
    await page.keyboard.press('Enter')
    const dialog = page.getByRole('dialog').first()
    await dialog.waitFor()
    await page.waitForTimeout(400)
    for (let i = 0; i < 20; i++) {
      await page.keyboard.press('Tab')
      assert.equal(await focusedIn(dialog), true, `Tab ${i + 1} left the dialog`)
    }
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press('Shift+Tab')
      assert.equal(await focusedIn(dialog), true, `Shift+Tab ${i + 1} left the dialog`)
    }
    assert.equal(await page.locator('.chat-view').evaluate((el) => !!el.closest('[inert]')), true)
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })
    // The wide layout's focus policy: back in the conversation, the user types.
    await page.waitForFunction(() => document.activeElement === document.querySelector('.chat-view textarea'))
    assert.equal(await page.locator('.chat-view').evaluate((el) => !!el.closest('[inert]')), false)
  })

  it('the viewer takes focus, is named, and gives it back to the picture', async () => {
    const opener = page.getByRole('button', { name: 'sky.png' }).last()
    await opener.focus()
    await page.keyboard.press('Enter')
    const viewer = page.getByRole('dialog', { name: 'sky.png' })
    await viewer.waitFor()
    await page.waitForTimeout(200)
    assert.equal(await focusedIn(viewer), true)
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab')
      assert.equal(await focusedIn(viewer), true, `Tab ${i + 1} left the viewer`)
    }
    await page.keyboard.press('Escape')
    await viewer.waitFor({ state: 'detached' })
    assert.equal(await opener.evaluate((el) => el === document.activeElement), true)
  })

  it('the file preview takes focus, keeps it, scrolls the PDF by keyboard and gives focus back to the file', async () => {
    const opener = pdfRow(page)
    await opener.focus()
    await page.keyboard.press('Enter')
    const preview = filePreview(page)
    await preview.getByText('Page 1 of 4').waitFor()
    assert.equal(await isFocused(preview.getByRole('button', { name: 'Close' })), true)
    assert.equal(await page.locator('.chat-view').evaluate((el) => !!el.closest('[inert]')), true)
    await tabsStayIn(page, preview, 'the preview')
    // The document is a Tab stop of its own, and the keys scroll it.
    const body = preview.locator('.body')
    while (!(await isFocused(body))) await page.keyboard.press('Tab')
    assert.equal(await body.evaluate((el) => el.scrollTop), 0)
    await page.keyboard.press('PageDown')
    await page.keyboard.press('ArrowDown')
    await page.waitForFunction(() => document.querySelector('[data-screen="FilePreviewModal"] .body')?.scrollTop > 0)
    await page.keyboard.press('Escape')
    await preview.waitFor({ state: 'detached' })
    assert.equal(await isFocused(opener), true)
    assert.equal(await page.locator('.chat-view').evaluate((el) => !!el.closest('[inert]')), false)
  })

  it('the send sheet is named, takes focus into the caption, keeps it, and Escape gives it back', async () => {
    const attach = page.locator('.chat-view').getByRole('button', { name: 'Attach file' })
    await attach.focus()
    assert.equal(await isFocused(attach), true)
    await pickByKeyboard(page, { name: 'pick.png', mimeType: 'image/png', buffer: picture })
    const sheet = sendSheet(page)
    await sheet.waitFor()
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Add a caption…')
    await tabsStayIn(page, sheet, 'the send sheet')
    await page.keyboard.press('Escape')
    await sheet.waitFor({ state: 'detached' })
    assert.equal(await isFocused(attach), true)
  })

  it('the members layer takes focus, keeps it from the covered details, and Escape gives it back to "Members"', async () => {
    await page.getByRole('button', { name: 'Channel info' }).click()
    const details = page.getByRole('dialog').first()
    const opener = membersRow(details)
    await opener.waitFor()
    await opener.focus()
    await page.keyboard.press('Enter')
    const layer = membersLayer(details)
    await layer
      .getByRole('button', { name: /^View .*'s profile$/ })
      .first()
      .waitFor()
    await page.waitForFunction(() => document.activeElement?.closest('section[aria-label="Members"]'))
    await tabsStayIn(page, layer, 'the members layer', 16)
    await page.keyboard.press('Escape')
    await layer.waitFor({ state: 'detached' })
    assert.equal(await isFocused(opener), true)
    await page.keyboard.press('Escape')
    await details.waitFor({ state: 'detached' })
  })

  it('a thread opened from a reply count takes the focus and gives it back to the count', async () => {
    const replyCount = page.getByRole('article', { name: new RegExp(TEXT) }).locator('button.thread')
    await replyCount.focus()
    await page.keyboard.press('Enter')
    const thread = page.locator('[data-screen="ThreadView"]')
    await thread.getByText('A reply in the thread').waitFor()
    await page.waitForTimeout(300)
    assert.equal(await focusedIn(thread), true)
    await thread.getByRole('button', { name: 'Back' }).focus()
    await page.keyboard.press('Enter')
    await thread.waitFor({ state: 'detached' })
    await page.waitForTimeout(300)
    assert.equal(await replyCount.evaluate((el) => el === document.activeElement), true)
  })

  it("Shift+F10 opens a focused message's menu, the arrow keys reach its items, and focus comes back", async () => {
    const message = page.getByRole('article', { name: new RegExp(TEXT) })
    await message.focus()
    // The arrow keys move between messages, and back.
    await page.keyboard.press('ArrowDown')
    assert.equal(await message.evaluate((el) => el === document.activeElement), false)
    await page.keyboard.press('ArrowUp')
    assert.equal(await message.evaluate((el) => el === document.activeElement), true)
    await page.keyboard.press('Shift+F10')
    const menu = page.getByRole('menu', { name: 'Message actions' })
    await menu.waitFor()
    const current = () => page.evaluate(() => document.activeElement?.getAttribute('role'))
    assert.match(await current(), /^menuitem/)
    const seen = new Set()
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press('ArrowDown')
      assert.equal(await focusedIn(menu), true)
      seen.add(
        await page.evaluate(
          () => document.activeElement?.getAttribute('aria-label') || document.activeElement?.textContent?.trim(),
        ),
      )
    }
    assert.ok(
      [...seen].some((s) => /Reply/.test(s ?? '')),
      [...seen].join(', '),
    )
    await page.keyboard.press('Escape')
    await menu.waitFor({ state: 'detached' })
    assert.equal(await message.evaluate((el) => el === document.activeElement), true)
    // The ContextMenu key does the same.
    await page.keyboard.press('ContextMenu')
    await menu.waitFor()
    await page.keyboard.press('Escape')
    await menu.waitFor({ state: 'detached' })
  })

  it('the card sheet is named; moving the card by its column keeps focus, and Escape gives it to the moved card', async () => {
    await page.goto(e2e.url(BOARD))
    await cardTile(page).waitFor()
    await cardTile(page).focus()
    await page.keyboard.press('Enter')
    const sheet = cardSheet(page)
    await sheet.waitFor()
    await page.waitForFunction(() => document.activeElement?.closest('[role="dialog"]'))
    await tabsStayIn(page, sheet, 'the card sheet')
    const column = sheet.getByRole('button', { name: /^Column: / })
    const from = await column.getAttribute('aria-label')
    await column.focus()
    await page.keyboard.press('Enter')
    const choices = page.getByRole('menu', { name: 'Column' })
    await choices.waitFor()
    // The first item other than the card's own column.
    const target = (await choices.getByRole('menuitem').allTextContents())
      .map((s) => s.trim())
      .find((n) => `Column: ${n}` !== from)
    while ((await page.evaluate(() => document.activeElement?.textContent?.trim())) !== target)
      await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Enter')
    await sheet.getByRole('button', { name: `Column: ${target}` }).waitFor()
    await page.getByRole('region', { name: target }).locator('[data-board-card]').filter({ hasText: CARD }).waitFor()
    assert.equal(await isFocused(column), true)
    // Once the move is saved the sheet may be dismissed again.
    await sheet.getByRole('button', { name: 'Close' }).waitFor()
    assert.equal(await isFocused(column), true)
    await page.keyboard.press('Escape')
    await sheet.waitFor({ state: 'detached' })
    const moved = page.getByRole('region', { name: target }).locator('[data-board-card]').filter({ hasText: CARD })
    await page.waitForFunction(() => document.activeElement?.matches('[data-board-card]'))
    assert.equal(await isFocused(moved), true)
  })
})
