// A screen not built yet still leaves a way on in the phone layout: its tab
// page has the tab bar, and a stacked one has a back button.
import { enableAutoUnmount, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushRoutes } from '@/services/__tests__/helpers'
import { createMemoryHistory, type Router } from 'vue-router'
import ChatStack from '@/views/layout/ChatStack.vue'
import { createAppI18n } from '@/locales'
import { createAppRouter } from '@/router'
import { BACK_INTERCEPTORS, setBackButtonFallback } from '@/services/backButton'
import { useAuthStore } from '@/stores/auth'
import { clearChatReturnPath, useChatStackStore } from '@/stores/chatStack'
import { setWideLayout } from '../../components/ui/__tests__/kit'
import PlaceholderView from '../PlaceholderView.vue'

enableAutoUnmount(afterEach)

let router: Router
let pinia: ReturnType<typeof createPinia>
beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.stubGlobal(
    'fetch',
    vi.fn(() => new Promise(() => undefined)),
  )
  pinia = createPinia()
  setActivePinia(pinia)
  clearChatReturnPath()
  setWideLayout(false)
  useAuthStore().token = 'tok'
  router = createAppRouter(createMemoryHistory())
})
afterEach(() => {
  vi.unstubAllGlobals()
  BACK_INTERCEPTORS.length = 0
})

const mountIn = (component: typeof PlaceholderView | typeof ChatStack, props = {}) =>
  mount(component, { attachTo: document.body, props, global: { plugins: [pinia, router, createAppI18n('en')] } })

describe('PlaceholderView on the phone layout', () => {
  it.each([
    ['/board', 'BoardsView', 'Inbox', '/inbox'],
    ['/account', 'AccountView', 'Home', '/home'],
  ])('the tab page %s names %s and its tab bar goes on to another tab', async (path, screen, next, to) => {
    await router.push(path)
    const wrapper = mountIn(PlaceholderView, { screen })
    await flushRoutes()
    expect(wrapper.find('[data-testid="placeholder-view"]').attributes('data-screen')).toBe(screen)
    const tabBar = wrapper.get('nav[aria-label="Main sections"]')
    await tabBar
      .findAll('button')
      .find((b) => b.text() === next)!
      .trigger('click')
    await flushRoutes()
    expect(router.currentRoute.value.path).toBe(to)
  })

  it('a routed screen below a tab has a back button that runs the back action', async () => {
    const back = vi.fn()
    const clear = setBackButtonFallback(back)
    await router.push('/board/b1')
    const wrapper = mountIn(PlaceholderView, { screen: 'BoardView' })
    await wrapper.get('button[aria-label="Back"]').trigger('click')
    await flushRoutes()
    expect(back).toHaveBeenCalledOnce()
    clear()
  })

  it('a stacked conversation placeholder goes back to its tab with its back button', async () => {
    await router.push('/dm')
    const wrapper = mountIn(ChatStack)
    await router.push('/chats/c1')
    await flushRoutes()
    expect(useChatStackStore().chatOpen).toBe(true)
    await wrapper.get('[data-screen="ChatView"] button[aria-label="Back"]').trigger('click')
    await flushRoutes()
    expect([useChatStackStore().chatOpen, router.currentRoute.value.path]).toEqual([false, '/dm'])
  })
})
