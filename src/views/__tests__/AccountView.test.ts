// The account screen speaks the language the user switched to, its version line included.
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { createAppI18n, setLocale } from '@/locales'
import { createAppRouter } from '@/router'
import { APP_VERSION } from '@/services/config'
import { useAuthStore } from '@/stores/auth'
import { setWideLayout } from '../../components/ui/__tests__/kit'
import AccountView from '../account/AccountView.vue'

enableAutoUnmount(afterEach)
beforeEach(() => {
  vi.stubGlobal(
    'fetch',
    vi.fn(() => new Promise(() => undefined)),
  )
  setActivePinia(createPinia())
  setWideLayout(false)
})
afterEach(() => vi.unstubAllGlobals())

it('the version line follows a language switch', async () => {
  const pinia = createPinia()
  setActivePinia(pinia)
  useAuthStore().token = 'tok'
  const router = createAppRouter(createMemoryHistory())
  await router.push('/account')
  const i18n = createAppI18n('en')
  const view = mount(AccountView, { attachTo: document.body, global: { plugins: [pinia, router, i18n] } })
  await flushPromises()
  const line = () => view.get('[data-testid="account-version"]').text()
  expect(line()).toContain(APP_VERSION)
  const english = line()
  await setLocale(i18n.global as unknown as Parameters<typeof setLocale>[0], 'km')
  await flushPromises()
  expect(line()).not.toBe(english)
  expect(line()).toMatch(/[\u1780-\u17ff]/)
})
