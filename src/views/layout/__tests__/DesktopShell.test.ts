// The desktop layout as a person uses it: rail choices beside an open
// conversation, the account tab, the files tab, and the sidebar key.
import { enableAutoUnmount, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { h, type Slot } from 'vue'
import { createMemoryHistory, RouterView, type Router } from 'vue-router'
import { createAppI18n } from '@/locales'
import { createAppRouter } from '@/router'
import { sessionPage, flushRoutes } from '@/services/__tests__/helpers'
import { channel } from '@/stores/__tests__/fixtures'
import { useAuthStore } from '@/stores/auth'
import { useChannelsStore } from '@/stores/channels'
import { useWorkspacesStore } from '@/stores/workspaces'
import DesktopShell from '../DesktopShell.vue'
import { loadSidebarCollapsed, useSidebarCollapsed } from '@/composables/sidebarCollapsed'
import { setWideLayout } from '@/components/ui/__tests__/kit'

enableAutoUnmount(afterEach)

let router: Router
async function mountShell(start: string, pane: Slot | string = '<p data-testid="pane">pane</p>') {
  const pinia = createPinia()
  setActivePinia(pinia)
  const auth = useAuthStore()
  auth.token = 'x.y.z'
  auth.user = {
    id: 'u1',
    display_name: 'Dara',
    avatar_url: null,
    phone: '+85512345678',
    role: 'owner',
    is_active: true,
    team_id: 't1',
  }
  const workspaces = useWorkspacesStore()
  workspaces.list = [{ id: 't1', name: 'orvendal demo', role: 'owner', unread: 0 }]
  workspaces.currentId = 't1'
  router = createAppRouter(createMemoryHistory())
  await router.push(start)
  const wrapper = mount(DesktopShell, {
    attachTo: document.body,
    slots: { default: pane },
    global: { plugins: [pinia, router, createAppI18n('en')] },
  })
  await flushRoutes()
  return wrapper
}

function railButton(wrapper: Awaited<ReturnType<typeof mountShell>>, name: string) {
  const button = wrapper
    .findAll('nav[aria-label="Main sections"] button')
    .find((b) => b.attributes('aria-label') === name)
  if (!button) throw new Error(`no rail button ${name}`)
  return button
}

beforeEach(() => {
  sessionPage()
  setWideLayout(true)
  vi.stubGlobal(
    'fetch',
    vi.fn(() => new Promise(() => undefined)),
  )
})
afterEach(() => {
  vi.unstubAllGlobals()
})

describe('DesktopShell', () => {
  it('keeps an open conversation when its own tab is chosen again, and leaves it for another tab', async () => {
    const wrapper = await mountShell('/dm')
    await router.push('/chats/c42')
    await railButton(wrapper, 'DMs').trigger('click')
    await flushRoutes()
    expect(router.currentRoute.value.path).toBe('/chats/c42')
    expect(railButton(wrapper, 'DMs').attributes('aria-current')).toBe('page')
    await railButton(wrapper, 'Home').trigger('click')
    await flushRoutes()
    expect(router.currentRoute.value.path).toBe('/home')
  })

  it('"You" opens the settings page with the account beside it; a thread keeps the tab the user came from', async () => {
    const wrapper = await mountShell('/home')
    await railButton(wrapper, 'You').trigger('click')
    await flushRoutes()
    expect(router.currentRoute.value.path).toBe('/settings')
    expect(railButton(wrapper, 'You').attributes('aria-current')).toBe('page')

    await router.push('/inbox')
    await router.push('/chat/thread/m1')
    await flushRoutes()
    expect(railButton(wrapper, 'Inbox').attributes('aria-current')).toBe('page')
  })

  it('highlights the room the home list opened, and names the screens not built yet', async () => {
    const wrapper = await mountShell('/home')
    useChannelsStore().channels = [channel('c1', { name: 'general' }), channel('c2', { name: 'design' })]
    useChannelsStore().activeChannelId = 'c1'
    await flushRoutes()
    const rows = () => wrapper.findAll('aside button').filter((b) => /^(general|design)/.test(b.text()))
    const current = () =>
      rows()
        .filter((b) => b.attributes('aria-current'))
        .map((b) => b.text().replace('No messages yet', ''))
    // A room opened elsewhere is not marked until this list opens one.
    expect(current()).toEqual([])
    await rows()
      .find((b) => b.text().startsWith('design'))!
      .trigger('click')
    await flushRoutes()
    expect([router.currentRoute.value.path, current()]).toEqual(['/chats/c2', ['design']])

    await railButton(wrapper, 'Board').trigger('click')
    await flushRoutes()
    expect(wrapper.find('aside nav[aria-label="Boards"], aside .empty').exists()).toBe(true)
  })

  it.each([
    ['/settings/members', false],
    ['/settings/devices', false],
    ['/settings/members/u2', true],
  ])('%s beside the settings menu has a back button: %s', async (path, back) => {
    const wrapper = await mountShell(path, () => [h(RouterView)])
    await flushRoutes()
    expect(wrapper.find('main header').exists()).toBe(true)
    expect(wrapper.find('main button[aria-label="Back"]').exists()).toBe(back)
  })

  it('hides the sidebar on the files tab and marks Files as the active tab', async () => {
    const wrapper = await mountShell('/files')
    expect(wrapper.find('aside.sidebar').exists()).toBe(false)
    expect(railButton(wrapper, 'Files').attributes('aria-current')).toBe('page')
  })

  it('Ctrl+B toggles the sidebar and stores it, but not while typing', async () => {
    await loadSidebarCollapsed()
    const collapsed = useSidebarCollapsed()
    const wrapper = await mountShell('/home')
    const press = (target: EventTarget, init: KeyboardEventInit) => {
      const e = new KeyboardEvent('keydown', { key: 'b', bubbles: true, cancelable: true, ...init })
      target.dispatchEvent(e)
      return e
    }
    const input = document.createElement('textarea')
    document.body.append(input)
    expect(press(input, { ctrlKey: true }).defaultPrevented).toBe(false)
    expect(press(document.body, { ctrlKey: true, altKey: true }).defaultPrevented).toBe(false)
    expect(collapsed.value).toBe(false)
    expect(press(document.body, { metaKey: true }).defaultPrevented).toBe(true)
    await flushRoutes()
    expect(collapsed.value).toBe(true)
    expect(localStorage.getItem('sidebar_collapsed')).toBe('true')
    expect(wrapper.find('aside.sidebar').attributes('inert')).toBeDefined()
    // Choosing a tab while collapsed brings the sidebar back.
    await railButton(wrapper, 'Inbox').trigger('click')
    expect(collapsed.value).toBe(false)
    input.remove()
  })
})
