import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, type Router } from 'vue-router'
import { createAppI18n } from '@/locales'
import { createAppRouter } from '@/router'
import { saveSessionEndReason } from '@/services/session'
import { getStoredValue } from '@/services/storage'
import { useAuthStore } from '@/stores/auth'
import { json, flushRoutes } from '../../services/__tests__/helpers'
import { setUpStores, tearDownStores, tick, user, type FakeService } from '../../stores/__tests__/fixtures'
import { setWideLayout } from '../../components/ui/__tests__/kit'
import LoginView from '../LoginView.vue'

vi.mock('@/data/cache/messageCache', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  openMessageCache: vi.fn(async () => {}),
}))

let service: FakeService
let router: Router

beforeEach(async () => {
  service = setUpStores({ team: '' })
  setWideLayout(true)
  router = createAppRouter(createMemoryHistory())
})
afterEach(tearDownStores)

const PHONE = '+85512345678'
const session = { token: 'tok', refresh_token: 'ref', user: user() }

async function mountLogin(locale = 'en', start = '/') {
  await router.push(start)
  await tick()
  const i18n = createAppI18n(locale)
  const wrapper = mount(LoginView, { attachTo: document.body, global: { plugins: [router, i18n] } })
  await tick()
  return wrapper
}

async function enterPhone(wrapper: Awaited<ReturnType<typeof mountLogin>>, digits = '012345678') {
  await wrapper.find('input[type="tel"]').setValue(digits)
  await wrapper.find('form').trigger('submit')
  await tick(350)
  await flushRoutes()
}

function button(wrapper: Awaited<ReturnType<typeof mountLogin>>, text: string) {
  const found = wrapper.findAll('button').find((b) => b.text() === text)
  if (!found) throw new Error(`no button "${text}"`)
  return found
}

describe('sign-in', () => {
  it('a debug code from /auth/otp signs in at once (test builds only)', async () => {
    service.on('POST', '/auth/otp', () => ({ debug_code: '424242' }))
    service.on('POST', '/auth/verify', (body) => {
      expect(body).toMatchObject({ phone: PHONE, otp: '424242' })
      return session
    })
    const wrapper = await mountLogin()
    await enterPhone(wrapper)
    expect(useAuthStore().isLoggedIn).toBe(true)
    expect(router.currentRoute.value.path).toBe('/home')
    expect(await getStoredValue('token')).toBe('tok')
    wrapper.unmount()
  })

  it('a release build ignores a debug code and asks for the authenticator', async () => {
    vi.stubEnv('DEV', false)
    vi.stubEnv('MODE', 'production')
    service.on('POST', '/auth/otp', () => ({ debug_code: '424242' }))
    service.on('POST', '/auth/start', () => ({ user_id: 'u1', setup_complete: true }))
    const wrapper = await mountLogin()
    await enterPhone(wrapper)
    expect(service.writes()).toEqual(['POST /auth/otp', 'POST /auth/start'])
    expect(wrapper.find('h1').text()).toBe('Verify code')
    expect(useAuthStore().isLoggedIn).toBe(false)
    vi.unstubAllEnvs()
    wrapper.unmount()
  })

  it('a new user goes through set-up, backup codes and the code, then lands where they were going', async () => {
    service.on('POST', '/auth/otp', () => ({}))
    service.on('POST', '/auth/start', () => ({
      user_id: 'u1',
      provisioning_url: 'otpauth://totp/Orvendal:me?secret=ABC',
      backup_codes: ['aaaa-1111', 'bbbb-2222'],
    }))
    service.on('POST', '/auth/verify_totp', (body) => {
      expect(body).toMatchObject({ user_id: 'u1', code: '123456' })
      return session
    })
    const wrapper = await mountLogin('en', '/settings/devices')
    expect(router.currentRoute.value.path).toBe('/')
    await enterPhone(wrapper)
    expect(wrapper.find('h1').text()).toBe('Set up authenticator')
    expect(wrapper.find('[data-testid="provisioning-url"]').text()).toContain('secret=ABC')
    await vi.waitFor(() => expect(wrapper.find('img.qr').attributes('src')).toMatch(/^data:image\/png/))
    await button(wrapper, 'Enter code manually').trigger('click')
    expect(wrapper.findAll('[data-testid="backup-codes"] li').map((li) => li.text())).toEqual([
      'aaaa-1111',
      'bbbb-2222',
    ])
    await button(wrapper, 'I saved them').trigger('click')
    const field = wrapper.find('input[autocomplete="one-time-code"]')
    await field.setValue('12a3')
    expect((field.element as HTMLInputElement).value).toBe('123')
    await field.setValue('123456')
    await wrapper.find('form').trigger('submit')
    await tick(350)
    await flushRoutes()
    expect(router.currentRoute.value.path).toBe('/settings/devices')
    expect(JSON.stringify(localStorage)).not.toContain('secret=ABC')
    wrapper.unmount()
  })

  it.each([
    ['an authenticator link', 'otpauth://totp/x?secret=Q', true],
    ['the scheme in capitals', 'OTPAUTH://totp/x?secret=Q', true],
    ['a script link', 'javascript:alert(1)', false],
    ['a web page', 'https://example.test/enrol', false],
  ])('the enrolment link is offered only for %s', async (_name, url, linked) => {
    service.on('POST', '/auth/otp', () => ({}))
    service.on('POST', '/auth/start', () => ({ user_id: 'u1', provisioning_url: url }))
    const wrapper = await mountLogin()
    await enterPhone(wrapper)
    expect(wrapper.find('[data-testid="provisioning-url"]').text()).toBe(url)
    const link = wrapper.find('a.open')
    expect(link.exists() ? link.attributes('href') : null).toBe(linked ? url : null)
    wrapper.unmount()
  })

  it('skips the backup codes when there are none, and goes back to the phone step', async () => {
    service.on('POST', '/auth/otp', () => ({}))
    service.on('POST', '/auth/start', () => ({ user_id: 'u1', provisioning_url: 'otpauth://totp/x?secret=Q' }))
    const wrapper = await mountLogin()
    await enterPhone(wrapper)
    await button(wrapper, 'Enter code manually').trigger('click')
    expect(wrapper.find('h1').text()).toBe('Verify code')
    await wrapper.find('button[aria-label="Back"]').trigger('click')
    expect(wrapper.find('h1').text()).toBe('Sign in')
    wrapper.unmount()
  })

  it.each([
    ['en', { error: 'Slow down', code: 'rate_limited' }, 'Slow down'],
    ['en', { error: 'Nope', code: 'setup_required' }, "Your authenticator isn't set up yet. Ask your team owner."],
    ['km', { error: 'Wrong', code: 'invalid_code' }, null],
    ['en', { error: '<img src=x onerror=alert(1)>', code: 'x' }, '<img src=x onerror=alert(1)>'],
  ])('shows the error of a failed code check (%s, %j)', async (locale, body, shown) => {
    service.on('POST', '/auth/otp', () => ({}))
    service.on('POST', '/auth/start', () => ({ user_id: 'u1', setup_complete: true }))
    service.on('POST', '/auth/verify_totp', () => json(body, 401))
    const wrapper = await mountLogin(locale)
    await enterPhone(wrapper)
    await wrapper.find('input[autocomplete="one-time-code"]').setValue('000000')
    await wrapper.find('form').trigger('submit')
    await tick(350)
    await flushRoutes()
    const alert = wrapper.find('[role="alert"]')
    const i18n = createAppI18n(locale)
    expect(alert.text()).toBe(shown ?? i18n.global.t('login.errors.invalid_code'))
    expect(alert.find('img').exists()).toBe(false)
    expect(useAuthStore().isLoggedIn).toBe(false)
    wrapper.unmount()
  })

  it('an answer without a token is a failed sign-in', async () => {
    service.on('POST', '/auth/otp', () => ({}))
    service.on('POST', '/auth/start', () => ({ user_id: 'u1', setup_complete: true }))
    service.on('POST', '/auth/verify_totp', () => ({ token: '', user: user() }))
    const wrapper = await mountLogin()
    await enterPhone(wrapper)
    await wrapper.find('input[autocomplete="one-time-code"]').setValue('000000')
    await wrapper.find('form').trigger('submit')
    await tick(350)
    await flushRoutes()
    expect(wrapper.find('[role="alert"]').text()).toBe('Login failed')
    expect([useAuthStore().isLoggedIn, router.currentRoute.value.path]).toEqual([false, '/'])
    wrapper.unmount()
  })

  it('tells a user removed from the team why, and an unready account that it is not set up', async () => {
    await saveSessionEndReason('removed')
    service.on('POST', '/auth/otp', () => ({}))
    service.on('POST', '/auth/start', () => ({ user_id: 'u1' }))
    const wrapper = await mountLogin()
    await flushRoutes()
    expect(wrapper.find('[role="alert"]').text()).toContain('You were removed from the team')
    await enterPhone(wrapper)
    expect(wrapper.find('[role="alert"]').text()).toContain('Account is not ready for login')
    wrapper.unmount()
  })

  it('shows the offline text when the service cannot be reached, and keeps Next off for a short number', async () => {
    service.on('POST', '/auth/otp', () => {
      throw new Error('down')
    })
    const wrapper = await mountLogin()
    await wrapper.find('input[type="tel"]').setValue('12345')
    expect(wrapper.text()).toContain('Enter a valid phone number')
    expect(button(wrapper, 'Next').attributes('disabled')).toBeDefined()
    await enterPhone(wrapper)
    expect(wrapper.find('[role="alert"]').text()).toContain("You're offline")
    wrapper.unmount()
  })
})
