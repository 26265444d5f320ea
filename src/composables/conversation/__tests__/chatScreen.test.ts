import { enableAutoUnmount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, reactive, ref } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { mountKit } from '@/components/ui/__tests__/kit'
import { resetPlatformDetection } from '@/services/platform'
import type { PushPlugin } from '@/services/pushRuntime'
import { setPhone } from '@/services/__tests__/pushRuntimeFake'
import { useChatScreen, type ChatScreenList } from '../chatScreen'

// The stores as the screen sees them: the active channel, what is loaded, and the calls made.
const fakes = vi.hoisted(() => ({
  channels: null as unknown as Record<string, unknown> & { activeChannelId: string },
  chat: null as unknown as Record<string, unknown>,
}))
vi.mock('@/stores/channels', () => ({ useChannelsStore: () => fakes.channels }))
vi.mock('@/stores/chat', () => ({ useChatStore: () => fakes.chat }))
vi.mock('@/stores/auth', () => ({ useAuthStore: () => ({ isLoggedIn: true, token: 'x' }) }))
vi.mock('@/stores/workspaces', () => ({ useWorkspacesStore: () => ({ currentId: 't1', load: async () => {} }) }))
vi.mock('@/services/pushRuntime', () => import('@/services/__tests__/pushRuntimeFake'))
vi.mock('@/stores/unread', () => ({
  useUnreadStore: () => ({
    latestSeq: new Map(),
    lastReadSeq: new Map(),
    noteMessage: vi.fn(),
    markChannelRead: vi.fn(),
  }),
}))

enableAutoUnmount(afterEach)

let answers: Map<string, () => void>
beforeEach(() => {
  answers = new Map()
  fakes.channels = reactive({
    activeChannelId: 'a',
    membersByChannel: { a: [], b: [], c: [] },
    ready: true,
    byId: (id: string) => ({ id, is_member: true }),
    switchChannel: (_t: string, id: string) => (fakes.channels.activeChannelId = id),
    loadMembers: vi.fn(async () => {}),
    restoreOffline: vi.fn(async () => {}),
    clearDirectDraft: vi.fn(),
  })
  fakes.chat = {
    messages: [],
    userId: 'me',
    teamId: 't1',
    connection: 'online',
    hasLoaded: () => false,
    channelState: () => undefined,
    consumeTrimmed: () => false,
    setViewingChannel: vi.fn(),
    loadPinned: vi.fn(async () => {}),
    pinnedIn: () => [],
    loadConfig: vi.fn(async () => {}),
    findMessage: () => undefined,
    revealMessage: vi.fn(async () => 'found'),
    // Each history load waits until the test answers it.
    loadHistory: (id: string) => new Promise<void>((resolve) => answers.set(id, resolve)),
  }
  vi.spyOn(console, 'info').mockImplementation(() => undefined)
})

function mountScreen(target: { channelId?: string; messageId?: string } = {}) {
  const list = {
    stickToBottom: vi.fn(),
    restoreRemembered: vi.fn(() => false),
    scrollToMessage: vi.fn(() => true),
    park: vi.fn(),
    isNearBottom: () => true,
    scrollToBottomIfWasNear: vi.fn(),
  }
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/:p(.*)*', component: { render: () => null } }],
  })
  const adopted: string[] = []
  let screen: ReturnType<typeof useChatScreen> | null = null
  mountKit(
    defineComponent(() => {
      screen = useChatScreen(
        { stacked: true, active: true, channelId: '', messageId: '', draftUserId: '', ...target },
        ref(list as unknown as ChatScreenList),
        {
          close: vi.fn(),
          adopt: (id) => adopted.push(id),
          consumeMessage: vi.fn(),
          focusComposer: vi.fn(),
          closePanels: vi.fn(),
        },
      )
      return () => h('div')
    }),
    { global: { plugins: [router] } },
  )
  return { list, adopted, screen: screen! }
}

describe('channel switches', () => {
  it.each<[string, string[], number]>([
    ['one switch positions its list', ['b'], 1],
    ['two quick switches position only the last', ['b', 'c'], 1],
    ['three quick switches position only the last', ['b', 'c', 'b'], 1],
  ])('%s', async (_, targets, positioned) => {
    const { list } = mountScreen()
    for (const id of targets) fakes.channels.activeChannelId = id
    await nextTick()
    await nextTick()
    expect(list.stickToBottom).toHaveBeenCalledTimes(positioned)
  })
})

describe('activation', () => {
  // Whoever loads the channel's history first, the service's settings follow.
  it.each<[string, { channelId?: string; messageId?: string }, boolean, number]>([
    ['a plain opening loads them', {}, false, 1],
    ['a message target that loads the history itself loads them too', { channelId: 'a', messageId: 'm1' }, false, 1],
    ['a channel loaded before leaves them', { channelId: 'a', messageId: 'm1' }, true, 0],
  ])('%s', async (_, target, loadedBefore, loads) => {
    const loaded = new Set(loadedBefore ? ['a'] : [])
    fakes.chat.hasLoaded = (id: string) => loaded.has(id)
    fakes.chat.loadHistory = async (id: string) => void loaded.add(id)
    await mountScreen(target).screen.activate()
    expect(fakes.chat.loadConfig).toHaveBeenCalledTimes(loads)
  })
})

describe('reading a channel', () => {
  afterEach(() => {
    setPhone(null)
    resetPlatformDetection()
  })

  // The phone's tray holds notifications of two channels; only what was read goes.
  function phone() {
    let delivered = [
      { id: '1', tag: 'c:a' },
      { id: '2', tag: 'c:a#m7' },
      { id: '3', tag: 'c:b' },
    ]
    const push = {
      getDeliveredNotifications: async () => ({ notifications: delivered }),
      removeDeliveredNotifications: async ({ notifications }: { notifications: { id: string }[] }) => {
        delivered = delivered.filter((n) => !notifications.some((gone) => gone.id === n.id))
      },
    }
    setPhone({
      push: push as unknown as PushPlugin,
      sound: { openSettings: async () => {}, getCurrent: async () => ({ title: '' }) },
      settings: { open: async () => {} },
      platform: () => 'android',
      native: () => true,
    })
    return () => delivered.map((n) => n.tag)
  }

  it('on the phone clears the notifications of the channel it marks read, then of the one switched to', async () => {
    const seen = phone()
    fakes.chat.hasLoaded = () => true
    await mountScreen().screen.activate()
    await vi.waitFor(() => expect(seen()).toEqual(['c:b']))
    fakes.channels.activeChannelId = 'b'
    await vi.waitFor(() => expect(seen()).toEqual([]))
  })
})
