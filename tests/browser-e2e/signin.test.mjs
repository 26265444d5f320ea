// Sign-in, start-up and the signed-in layout in the web build, against the real stand-in.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { DEMO_OWNER, DEMO_TEAM, enterCode, enterPhone, freshCode, signInAs, waitForChannelList } from './flows.mjs'
import { startE2E } from './harness.mjs'
import { secretOf, totp } from './totp.mjs'

let e2e
before(async () => {
  e2e = await startE2E()
})
after(async () => {
  await e2e?.stop()
})

describe('sign-in', () => {
  it('enrols a first-time user: QR step, backup codes, then the code computed from the shown secret', async () => {
    const page = await e2e.newPage()
    await page.goto(e2e.url('/'))
    await enterPhone(page, '12345680')
    await page.getByText('Scan this QR code with your authenticator app').waitFor()
    const url = await page.getByRole('link', { name: 'Open authenticator app' }).getAttribute('href')
    assert.match(url, /^otpauth:\/\/totp\//)
    await page.getByRole('button', { name: 'Enter code manually' }).click()
    await page.getByText('Save these backup codes somewhere safe').waitFor()
    await page.getByRole('button', { name: 'I saved them' }).click()
    await enterCode(page, totp(secretOf(url)))
    await page.waitForURL(e2e.url('/home'))
    await waitForChannelList(page)
    const stored = await page.evaluate(() => JSON.stringify(localStorage))
    assert.ok(!stored.includes(secretOf(url)), 'the authenticator secret is not kept in page storage')
    assert.deepEqual(page.errors, [])
  })

  it('signs a returning user in with the authenticator code and shows the rail, sidebar and rooms', async () => {
    const page = await e2e.newPage()
    await page.goto(e2e.url('/'))
    await signInAs(page, e2e.service)
    await page.waitForURL(e2e.url('/home'))
    await waitForChannelList(page)
    const rail = page.getByRole('navigation', { name: 'Main sections' })
    for (const name of ['Home', 'DMs', 'Inbox', 'Board', 'Files', 'You'])
      assert.equal(await rail.getByRole('button', { name, exact: true }).count(), 1, name)
    assert.equal(await rail.getByRole('button', { name: 'Home', exact: true }).getAttribute('aria-current'), 'page')
    await page.getByText('No conversation selected').waitFor()
  })

  it('shows a wrong code in Khmer when the interface is in Khmer', async () => {
    const page = await e2e.newPage({ storage: { locale: 'km' } })
    await page.goto(e2e.url('/'))
    await page.locator('input[type="tel"]').fill(DEMO_OWNER.national)
    await page.getByRole('button', { name: 'បន្ទាប់' }).click()
    const code = await freshCode(e2e.service, DEMO_OWNER.phone)
    const wrong = String((Number(code) + 500000) % 1000000).padStart(6, '0')
    await page.locator('input[autocomplete="one-time-code"]').fill(wrong)
    await page.getByRole('button', { name: 'ផ្ទៀងផ្ទាត់', exact: true }).click()
    await page.getByText('លេខកូដនោះមិនត្រឹមត្រូវទេ។ សូមពិនិត្យកម្មវិធីផ្ទៀងផ្ទាត់របស់អ្នក។').waitFor()
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'km')
  })

  it('keeps a chosen language across a reload', async () => {
    const page = await e2e.newPage({ storage: { locale: 'km' } })
    await page.goto(e2e.url('/'))
    await page.getByRole('button', { name: 'បន្ទាប់' }).waitFor()
    await page.reload()
    await page.getByRole('button', { name: 'បន្ទាប់' }).waitFor()
    assert.equal(await page.evaluate(() => localStorage.getItem('locale')), 'km')
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'km')
  })

  it('sends a protected deep link to sign-in, then there once after signing in', async () => {
    const page = await e2e.newPage()
    await page.goto(e2e.url('/settings/devices'))
    await page.waitForURL(e2e.url('/'))
    await signInAs(page, e2e.service)
    await page.waitForURL(e2e.url('/settings/devices'))
    // A second sign-in in the same page lands on the home tab.
    await page.evaluate(() => localStorage.clear())
    await page.goto(e2e.url('/'))
    await signInAs(page, e2e.service)
    await page.waitForURL(e2e.url('/home'))
  })

  it('shows the failure page when the stored user is not JSON', async () => {
    const page = await e2e.newPage({ storage: { token: 'x.y.z', user: '{not json' } })
    await page.goto(e2e.url('/home'))
    await page.getByRole('heading', { name: 'Orvendal failed to start' }).waitFor()
    const detail = await page.locator('pre').textContent()
    assert.match(detail, /JSON/)
  })
})

describe('signed-in layout', () => {
  let page
  before(async () => {
    page = await e2e.newPage({ width: 1280, height: 800 })
    await page.goto(e2e.url('/'))
    await signInAs(page, e2e.service)
    await waitForChannelList(page)
  })

  it('switches between the wide and the narrow layout with the window', async () => {
    await page.setViewportSize({ width: 390, height: 844 })
    await page.locator('aside.sidebar').waitFor({ state: 'detached' })
    // The rail (with its sidebar toggle) gives way to the phone tab bar.
    await page.getByRole('navigation', { name: 'Main sections' }).getByRole('button', { name: 'Inbox' }).waitFor()
    assert.equal(await page.getByRole('button', { name: 'Hide sidebar' }).count(), 0, 'no rail in the narrow layout')
    await page.setViewportSize({ width: 1280, height: 800 })
    await page.locator('aside.sidebar').waitFor()
  })

  it('Ctrl+B hides and shows the sidebar, and the choice survives a reload', async () => {
    const toggle = page.getByRole('button', { name: 'Hide sidebar' })
    await page.locator('body').click({ position: { x: 600, y: 400 } })
    await page.keyboard.press('Control+b')
    await page.getByRole('button', { name: 'Show sidebar' }).waitFor()
    assert.equal(await page.evaluate(() => localStorage.getItem('sidebar_collapsed')), 'true')
    await page.reload()
    await page.getByRole('button', { name: 'Show sidebar' }).waitFor()
    await page.keyboard.press('Control+b')
    await toggle.waitFor()
    assert.equal(await page.evaluate(() => localStorage.getItem('sidebar_collapsed')), 'false')
  })

  it('a restored session shows the layout with its channel list from its first appearance', async () => {
    // What the sidebar holds each time the page changes once the layout is in it.
    await page.addInitScript(() => {
      window.__layoutRows = []
      new MutationObserver(() => {
        if (!document.querySelector('.desktop-shell')) return
        window.__layoutRows.push(document.querySelectorAll('nav[aria-label="Channels"] button').length)
      }).observe(document, { childList: true, subtree: true })
    })
    await page.reload()
    await waitForChannelList(page)
    const rows = await page.evaluate(() => window.__layoutRows)
    assert.ok(rows.length > 0 && rows[0] > 0, `rows of the layout as it changed: ${rows.slice(0, 5).join(', ')}`)
  })

  it('after going offline and back, who is online shows again', async () => {
    await e2e.service.control('POST', '/_control/act', {
      as: 'u_admin',
      action: 'presence',
      team_id: DEMO_TEAM,
      online: true,
    })
    await page.getByRole('button', { name: 'DMs', exact: true }).click()
    const dots = page.locator('aside.sidebar .online')
    await dots.first().waitFor()
    const online = await dots.count()
    await page.setOffline(true)
    await page.waitForFunction(() => document.querySelectorAll('aside.sidebar .online').length === 0)
    await page.setOffline(false)
    // The socket's reconnect may wait out its back-off (up to 30 s) from the attempts
    // that failed while offline.
    await page.waitForFunction((n) => document.querySelectorAll('aside.sidebar .online').length === n, online, {
      timeout: 45000,
    })
  })

  it('after the service drops the socket and it reconnects, who is online shows again', async () => {
    const dots = page.locator('aside.sidebar .online')
    await dots.first().waitFor()
    const online = await dots.count()
    const { sockets } = await e2e.service.control('GET', '/_control/sockets')
    const mine = sockets.filter((s) => s.user_id === 'u_owner')
    for (const s of mine) await e2e.service.control('POST', `/_control/sockets/${s.id}`, { close: true })
    await page.waitForFunction(() => document.querySelectorAll('aside.sidebar .online').length === 0)
    await page.waitForFunction((n) => document.querySelectorAll('aside.sidebar .online').length === n, online, {
      timeout: 20000,
    })
    const { sockets: after } = await e2e.service.control('GET', '/_control/sockets')
    assert.ok(
      after.some((s) => s.user_id === 'u_owner' && !mine.some((m) => m.id === s.id)),
      'a new socket opened',
    )
  })
})
