// The account and settings screens in the web build against the real stand-in:
// the interface language and theme, and a framed profile photo that a teammate sees.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { enterCode, enterPhone, signInAs, waitForChannelList } from './flows.mjs'
import { startE2E } from './harness.mjs'
import { makePng } from './pngFixture.mjs'
import { secretOf, totp } from './totp.mjs'

let e2e
before(async () => {
  e2e = await startE2E()
})
after(async () => {
  await e2e?.stop()
})

async function openSettings(page) {
  await page.goto(e2e.url('/settings'))
  await page.getByRole('group', { name: /Appearance|រូបរាង|外观/ }).waitFor()
}

describe('settings', () => {
  it('switches the interface to Khmer for good and back, and the theme to light and dark', async () => {
    const page = await e2e.newPage()
    await page.goto(e2e.url('/'))
    await signInAs(page, e2e.service)
    await waitForChannelList(page)
    await openSettings(page)

    await page.getByRole('button', { name: /App language/ }).click()
    await page.getByRole('radio', { name: /ខ្មែរ/ }).click()
    await page.getByRole('heading', { name: 'ការកំណត់' }).first().waitFor()
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'km')

    // A restart keeps it, and the translation language, never set, follows it.
    await page.reload()
    await page.getByRole('heading', { name: 'ការកំណត់' }).first().waitFor()
    const translateRow = page.getByRole('button', { name: /បកប្រែ|ប្រែ/ }).first()
    assert.match((await translateRow.textContent()) ?? '', /ខ្មែរ/)

    await page.getByRole('button', { name: /ភាសាកម្មវិធី/ }).click()
    await page.getByRole('radio', { name: /English/ }).click()
    await page.getByRole('heading', { name: 'Settings' }).first().waitFor()

    const theme = page.getByRole('group', { name: 'Appearance' })
    await theme.getByRole('button', { name: 'Light' }).click()
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light')
    assert.equal(await theme.getByRole('button', { name: 'Light' }).getAttribute('aria-pressed'), 'true')
    await theme.getByRole('button', { name: 'Dark' }).click()
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark')
    await page.reload()
    await page.getByRole('group', { name: 'Appearance' }).waitFor()
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark')

    // The web page has no download cache: no storage panel.
    assert.equal(await page.getByTestId('storage-settings').count(), 0)
    assert.deepEqual(page.errors, [])
  })

  it('offers clearing the history to the owner, naming the conversation it clears', async () => {
    const page = await e2e.newPage()
    await page.goto(e2e.url('/'))
    await signInAs(page, e2e.service)
    await waitForChannelList(page)
    await openSettings(page)
    const row = page.getByRole('button', { name: /Clear chat history/ })
    await row.waitFor()
    const named = ((await row.textContent()) ?? '').replace('Clear chat history', '').trim()
    assert.ok(named.length > 0, 'the row names the conversation')
    await row.click()
    await page.getByRole('alertdialog').getByText(named, { exact: false }).waitFor()
    await page.getByRole('alertdialog').getByRole('button', { name: 'Cancel' }).click()
  })
})

describe('profile photo', () => {
  it('frames a chosen photo, uploads it, and a teammate sees it', async () => {
    // The teammate: Lina Keo, enrolling on her first sign-in, looking at her direct conversations.
    const teammate = await e2e.newPage()
    await teammate.goto(e2e.url('/'))
    await enterPhone(teammate, '12345680')
    const url = await teammate.getByRole('link', { name: 'Open authenticator app' }).getAttribute('href')
    await teammate.getByRole('button', { name: 'Enter code manually' }).click()
    await teammate.getByRole('button', { name: 'I saved them' }).click()
    await enterCode(teammate, totp(secretOf(url)))
    await teammate.waitForURL(e2e.url('/home'))
    await teammate.goto(e2e.url('/dm'))
    const daraRow = teammate.getByRole('navigation', { name: 'Direct Messages' }).getByRole('button', { name: /Dara Sok/ })
    await daraRow.waitFor()
    assert.equal(await daraRow.locator('img').count(), 0, 'no photo yet')

    const page = await e2e.newPage()
    await page.goto(e2e.url('/'))
    await signInAs(page, e2e.service)
    await waitForChannelList(page)
    await page.goto(e2e.url('/account'))
    // The account page opens the settings beside it in the wide layout; the card is in the sidebar.
    await page.getByTestId('account-avatar').click()
    const chooser = page.waitForEvent('filechooser')
    await page.getByRole('menuitem', { name: 'Choose photo' }).click()
    await (await chooser).setFiles({ name: 'wide.png', mimeType: 'image/png', buffer: makePng(400, 300, () => [200, 40, 40]) })
    await page.waitForURL(e2e.url('/account/photo'))
    const slider = page.getByRole('slider', { name: 'Zoom' })
    await page.waitForFunction(() => !document.querySelector('input[type="range"]')?.disabled)
    assert.equal(await slider.inputValue(), '0')
    await page.getByRole('button', { name: 'Zoom in' }).click()
    assert.equal(await slider.inputValue(), '10')

    const upload = page.waitForRequest((r) => r.url().endsWith('/upload/avatar') && r.method() === 'POST')
    await page.getByRole('button', { name: 'Save' }).click()
    const body = (await upload).postDataBuffer() ?? Buffer.alloc(0)
    assert.ok(body.includes(Buffer.from('image/jpeg')), 'the framed photo goes up as a JPEG')
    await page.waitForURL((u) => !u.pathname.endsWith('/photo'))
    await page.getByTestId('account-avatar').locator('img').waitFor({ state: 'attached' })

    await daraRow.locator('img').waitFor({ state: 'attached' })
    assert.match((await daraRow.locator('img').getAttribute('src')) ?? '', /\/media\//)
    assert.deepEqual(page.errors, [])
    assert.deepEqual(teammate.errors, [])
  })

  it('refuses a file that is not a picture', async () => {
    const page = await e2e.newPage()
    await page.goto(e2e.url('/'))
    await signInAs(page, e2e.service)
    await page.goto(e2e.url('/account'))
    await page.getByTestId('account-avatar').click()
    const chooser = page.waitForEvent('filechooser')
    await page.getByRole('menuitem', { name: 'Choose photo' }).click()
    await (await chooser).setFiles({ name: 'notes.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4') })
    await page.getByText("That file isn't an image. Choose a photo instead.").waitFor()
  })
})
