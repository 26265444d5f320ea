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
    await page.locator('#app:not([data-prepainted]) input[type="tel"]').fill(DEMO_OWNER.national)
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
    await page.waitForFunction((n) => document.querySelectorAll('aside.sidebar .online').length === n, online, {
      timeout: 20000,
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

// The built page paints the English sign-in screen before its script runs; the
// app's mount replaces it with the same screen.
describe('the screen painted before the script', () => {
  const SCREEN = `(() => {
    const app = document.getElementById('app')
    return {
      prepainted: app.hasAttribute('data-prepainted'),
      inert: app.inert,
      layouts: [...app.children].map((c) => c.getAttribute('data-prepaint-layout')),
      title: app.querySelector('.title')?.textContent ?? null,
    }
  })()`

  /** The page as it stands before any script of the app has run. */
  async function withoutScripts(options) {
    const page = await e2e.newPage(options)
    await page.route(/\/assets\/.*\.js$/, (route) => route.abort())
    await page.goto(e2e.url('/'))
    return page
  }

  it('shows the one layout the window needs, inert, and looks like the mounted screen in both themes', async () => {
    for (const [width, height, layout, title] of [
      [1280, 800, 'wide', 'Sign in'],
      [390, 844, 'narrow', 'Orvendal'],
    ])
      for (const theme of ['dark', 'light']) {
        const label = `${layout} ${theme}`
        const early = await withoutScripts({ width, height, storage: { theme } })
        assert.deepEqual(
          await early.evaluate(SCREEN),
          { prepainted: true, inert: true, layouts: [layout], title },
          label,
        )
        await early.locator('.login').waitFor()
        const before = await early.screenshot()
        const page = await e2e.newPage({ width, height, storage: { theme } })
        await page.goto(e2e.url('/'))
        await page.locator('#app:not([data-prepainted]) input[type="tel"]').waitFor()
        assert.deepEqual(
          await page.evaluate(SCREEN),
          { prepainted: false, inert: false, layouts: [null], title },
          label,
        )
        assert.ok(before.equals(await page.screenshot()), `${label}: the mounted screen looks the same`)
        assert.deepEqual(page.errors, [])
      }
  })

  it('shows the plain background instead where the app will not show the English sign-in', async () => {
    const user = JSON.stringify({ id: DEMO_OWNER.id, name: DEMO_OWNER.name, phone: DEMO_OWNER.phone })
    for (const storage of [{ locale: 'km' }, { locale: 'zh' }, { user }]) {
      const page = await withoutScripts({ storage })
      assert.deepEqual(
        await page.evaluate(SCREEN),
        { prepainted: false, inert: false, layouts: [], title: null },
        JSON.stringify(storage),
      )
    }
  })

  it('goes from the painted screen to the app with no frame in between without the screen', async () => {
    const page = await e2e.newPage()
    await page.addInitScript(() => {
      const frames = { seen: 0, empty: 0 }
      window.__frames = frames
      const look = () => {
        if (document.getElementById('app')) {
          frames.seen += 1
          if (!document.querySelector('#app .login')) frames.empty += 1
        }
        if (document.getElementById('app')?.hasAttribute('data-prepainted') !== false || frames.seen < 30)
          requestAnimationFrame(look)
      }
      requestAnimationFrame(look)
    })
    await page.goto(e2e.url('/'))
    await page.locator('#app:not([data-prepainted]) input[type="tel"]').waitFor()
    await page.waitForFunction(() => window.__frames.seen >= 30)
    assert.deepEqual(await page.evaluate(() => window.__frames.empty), 0)
    assert.equal(await page.locator('input[type="tel"]').count(), 1, 'one phone field')
  })
})
