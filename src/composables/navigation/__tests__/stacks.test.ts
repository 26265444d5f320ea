import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, type Router } from 'vue-router'
import { useAuthStore } from '@/stores/auth'
import { getChatReturnPath, useChatStackStore } from '@/stores/chatStack'
import { useSettingsStackStore } from '@/stores/settingsStack'
import { setWideLayout } from '@/components/ui/__tests__/kit'
import { createAppRouter } from '@/router'
import { createDoubleBackToExit } from '@/composables/navigation/backButton'
import { createStackAdapters, resolveStackNavigation } from '../stacks'
import { takeLoginRedirect } from '@/stores/auth'

beforeEach(() => {
  setActivePinia(createPinia())
  takeLoginRedirect()
})
afterEach(() => vi.restoreAllMocks())

describe('resolveStackNavigation', () => {
  const CHAT = '/chats/:channelId?'
  it.each([
    // target, source, phone, cold start, expected kind, redirect target
    [CHAT, '/home', false, false, 'none', undefined],
    ['/home', '/dm', true, false, 'none', undefined],
    [CHAT, '/home', true, false, 'abort', undefined],
    [CHAT, '/board/:boardId', true, false, 'redirect', '/board'],
    [CHAT, '/', true, false, 'redirect', '/home'],
    [CHAT, '/', true, true, 'redirect', '/home'],
    ['/settings/members/:id', '/', true, true, 'redirect', '/account'],
    ['/settings/devices', '/account', true, false, 'abort', undefined],
    ['/settings/devices', '/home', true, false, 'redirect', '/account'],
    ['/files', '/home', true, false, 'abort', undefined],
    ['/files', '/dm', true, false, 'redirect', '/home'],
    ['/files', '/files', true, true, 'redirect', '/home'],
  ])('%s from %s (phone %s, cold %s): %s %s', (target, source, phoneLayout, coldStart, kind, to) => {
    const decision = resolveStackNavigation(
      target,
      source,
      {},
      {},
      {
        phoneLayout,
        coldStart,
        stacks: createStackAdapters(),
      },
    )
    expect(decision.kind).toBe(kind)
    expect(decision.kind === 'redirect' ? decision.to : undefined).toBe(to)
  })
})

describe('the router on a phone', () => {
  let router: Router

  async function signedInAt(start: string) {
    setWideLayout(false)
    useAuthStore().token = 'tok'
    router = createAppRouter(createMemoryHistory())
    await router.push(start)
  }
  const path = () => router.currentRoute.value.fullPath

  it('opens a conversation over the tab, and any tab change closes it', async () => {
    await signedInAt('/home')
    const chat = useChatStackStore()
    await router.push('/chats/42?message=m7')
    expect([path(), chat.channelId, chat.messageId, chat.chatOpen]).toEqual(['/home', '42', 'm7', true])
    expect(getChatReturnPath(false)).toBe('/home')
    await router.push('/dm')
    expect([path(), chat.chatOpen]).toEqual(['/dm', false])
  })

  it('goes to the owning tab first when the source is not one', async () => {
    await signedInAt('/board/7')
    await router.push('/chats/42')
    expect([path(), useChatStackStore().channelId]).toEqual(['/board', '42'])
    await router.push('/files')
    expect([path(), useSettingsStackStore().filesOpen, useChatStackStore().chatOpen]).toEqual(['/home', true, false])
  })

  it('a cold start on a stack route lands on its tab with the layers open', async () => {
    await signedInAt('/settings/members/9')
    const settings = useSettingsStackStore()
    expect([path(), settings.membersOpen, settings.memberId]).toEqual(['/account', true, '9'])
  })

  it('a cold start on a thread opens the conversation and the thread', async () => {
    await signedInAt('/chat/thread/r1?channel=c1&message=m1')
    const chat = useChatStackStore()
    expect([path(), chat.channelId, chat.threadRootId, chat.messageId, chat.depth]).toEqual([
      '/home',
      'c1',
      'r1',
      'm1',
      2,
    ])
  })
})

describe('the sign-in guard', () => {
  it('sends a signed-out user to the sign-in page and remembers the page; a signed-in one away from it', async () => {
    setWideLayout(true)
    const router = createAppRouter(createMemoryHistory())
    await router.push('/settings/devices')
    expect(router.currentRoute.value.path).toBe('/')
    expect(takeLoginRedirect()).toBe('/settings/devices')
    await router.push('/nowhere/at/all')
    expect(router.currentRoute.value.path).toBe('/')
    useAuthStore().token = 'tok'
    await router.push('/settings/devices')
    expect(router.currentRoute.value.path).toBe('/settings/devices')
    await router.push('/')
    expect(router.currentRoute.value.path).toBe('/home')
    await router.push('/unknown')
    expect(router.currentRoute.value.path).toBe('/home')
  })
})

describe('double back to exit', () => {
  it.each([
    ['300 ms apart: one prompt, no exit', [1000, 1300], 1, 0],
    ['1.5 s apart: exit', [1000, 2500], 1, 1],
    ['exactly the window: exit', [1000, 3000], 1, 1],
    ['2.5 s apart: two prompts', [1000, 3500], 2, 0],
    ['after an exit it starts over', [1000, 2000, 2100], 2, 1],
  ])('%s', (_name, times, prompts, exits) => {
    const onPrompt = vi.fn()
    const onExit = vi.fn()
    let now = 0
    const press = createDoubleBackToExit({ onPrompt, onExit, now: () => now })
    for (const t of times) {
      now = t
      press()
    }
    expect([onPrompt.mock.calls.length, onExit.mock.calls.length]).toEqual([prompts, exits])
  })
})
