// The back key at a tab root on an Android phone: the first press asks, a second
// one soon after puts the app in the background.
import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { createAppI18n } from '@/locales'
import { dispatchBackButton } from '@/services/backButton'
import { resetPlatformDetection } from '@/services/platform'
import { useSnackbarStore } from '@/stores/snackbar'
import { setUpStores, tearDownStores } from '@/stores/__tests__/fixtures'
import { useRouteWiring } from '../useRouteWiring'

const phone = vi.hoisted(() => ({ platform: 'web', minimized: 0 }))

vi.mock('@capacitor/core', async (importOriginal) => {
  const actual = await importOriginal<typeof import('@capacitor/core')>()
  return {
    ...actual,
    Capacitor: new Proxy(actual.Capacitor, {
      get: (target, key) =>
        key === 'getPlatform'
          ? () => phone.platform
          : key === 'isNativePlatform'
            ? () => phone.platform !== 'web'
            : Reflect.get(target, key),
    }),
  }
})
vi.mock('@capacitor/app', () => ({
  App: {
    addListener: async () => ({ remove: async () => undefined }),
    minimizeApp: async () => void phone.minimized++,
    exitApp: async () => undefined,
  },
}))

beforeEach(() => {
  setUpStores()
  phone.minimized = 0
})
afterEach(() => {
  tearDownStores()
  phone.platform = 'web'
  resetPlatformDetection()
})

describe('the back key at a tab root', () => {
  it.each([
    ['android', 1],
    ['ios', 0],
  ])('on %s asks first, then leaves on a second press', async (platform, minimized) => {
    phone.platform = platform
    resetPlatformDetection()
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [{ path: '/:p(.*)*', component: { render: () => null } }],
    })
    await router.push('/home')
    const Host = defineComponent({
      setup() {
        useRouteWiring(ref(false))
        return () => h('div')
      },
    })
    const host = mount(Host, { global: { plugins: [router, createAppI18n('en')] } })
    await dispatchBackButton()
    expect(useSnackbarStore().message).toBe('Press back again to exit')
    expect(phone.minimized).toBe(0)
    await vi.advanceTimersByTimeAsync(600)
    await dispatchBackButton()
    expect(phone.minimized).toBe(minimized)
    expect(router.currentRoute.value.path).toBe('/home')
    host.unmount()
  })
})
