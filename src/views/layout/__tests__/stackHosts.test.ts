import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, type Router } from 'vue-router'
import { createAppRouter } from '@/router'
import { BACK_INTERCEPTORS, dispatchBackButton } from '@/services/backButton'
import { useAuthStore } from '@/stores/auth'
import { clearChatReturnPath, useChatStackStore } from '@/stores/chatStack'
import { useSettingsStackStore } from '@/stores/settingsStack'
import { useWorkspacesStore } from '@/stores/workspaces'
import { kitI18n, setWideLayout } from '@/components/ui/__tests__/kit'
import ChatStack from '../ChatStack.vue'
import SettingsStack from '../SettingsStack.vue'

let router: Router

beforeEach(async () => {
  vi.useFakeTimers()
  vi.spyOn(console, 'info').mockImplementation(() => {})
  // The conversation screen loads the service's settings when it opens: no service here.
  vi.stubGlobal(
    'fetch',
    vi.fn(() => new Promise(() => undefined)),
  )
  setActivePinia(createPinia())
  clearChatReturnPath()
  setWideLayout(false)
  useAuthStore().token = 'tok'
  router = createAppRouter(createMemoryHistory())
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  BACK_INTERCEPTORS.length = 0
})

function mountHost(component: typeof ChatStack | typeof SettingsStack) {
  return mount(component, { attachTo: document.body, global: { plugins: [router, kitI18n()] } })
}
const shown = (wrapper: ReturnType<typeof mountHost>) =>
  wrapper
    .findAll('[data-screen]')
    .filter((w) => (w.element.parentElement as HTMLElement).style.display !== 'none')
    .map((w) => w.attributes('data-screen'))

describe('stack hosts', () => {
  it('the back action closes the thread, then the conversation, which returns to its tab', async () => {
    await router.push('/dm')
    const wrapper = mountHost(ChatStack)
    await router.push('/chat/thread/r1?channel=c1')
    await vi.advanceTimersByTimeAsync(0)
    expect([router.currentRoute.value.path, shown(wrapper)]).toEqual(['/dm', ['ChatView', 'ThreadView']])

    await dispatchBackButton()
    await vi.advanceTimersByTimeAsync(0)
    expect(shown(wrapper)).toEqual(['ChatView'])
    // A second press right after the first is the same press: swallowed.
    await dispatchBackButton()
    expect(useChatStackStore().chatOpen).toBe(true)

    await vi.advanceTimersByTimeAsync(400)
    await dispatchBackButton()
    await vi.advanceTimersByTimeAsync(300)
    expect([useChatStackStore().chatOpen, shown(wrapper), router.currentRoute.value.path]).toEqual([false, [], '/dm'])
    // The conversation screen stays mounted (hidden) for the next opening.
    expect(wrapper.find('[data-screen="ChatView"]').exists()).toBe(true)
    wrapper.unmount()
  })

  it("the conversation's own back button goes back to its tab", async () => {
    await router.push('/dm')
    const wrapper = mountHost(ChatStack)
    await router.push('/chats/c1')
    await vi.advanceTimersByTimeAsync(0)
    expect(useChatStackStore().chatOpen).toBe(true)
    await wrapper.get('[data-screen="ChatView"] button[aria-label="Back"]').trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect([useChatStackStore().chatOpen, router.currentRoute.value.path]).toEqual([false, '/dm'])
    wrapper.unmount()
  })

  it('closing a conversation opened without a remembered page goes to the list it belongs to', async () => {
    await router.push('/board/7')
    const wrapper = mountHost(ChatStack)
    await router.push('/chats/42')
    expect(router.currentRoute.value.path).toBe('/board')
    await dispatchBackButton()
    await vi.advanceTimersByTimeAsync(0)
    await vi.dynamicImportSettled()
    await vi.advanceTimersByTimeAsync(0)
    expect([useChatStackStore().chatOpen, router.currentRoute.value.path]).toEqual([false, '/home'])
    wrapper.unmount()
  })

  it('the layers hold the built screens; closing the member pops, leaving the layers goes home or to the account tab', async () => {
    // A team owner: the members screen is theirs to see.
    const workspaces = useWorkspacesStore()
    workspaces.list = [{ id: 't1', name: 'demo', role: 'owner', unread: 0 }]
    workspaces.currentId = 't1'
    await router.push('/home')
    const wrapper = mountHost(SettingsStack)
    // The built screens, each loaded when its layer first opens.
    const settle = async () => {
      await vi.advanceTimersByTimeAsync(0)
      await vi.dynamicImportSettled()
      await vi.advanceTimersByTimeAsync(0)
    }
    await router.push('/files')
    await settle()
    expect(shown(wrapper)).toEqual(['FilesView'])
    await router.push('/account')
    await router.push('/settings/devices')
    await settle()
    expect(shown(wrapper)).toEqual(['DevicesView'])
    await router.push('/account')
    await router.push('/settings/members/9')
    await settle()
    expect(shown(wrapper)).toEqual(['MembersView', 'MemberDetailsView'])
    await dispatchBackButton()
    await vi.advanceTimersByTimeAsync(400)
    expect(useSettingsStackStore().memberOpen).toBe(false)
    await router.push('/home')
    expect(useSettingsStackStore().depth).toBe(0)
    wrapper.unmount()
  })
})
