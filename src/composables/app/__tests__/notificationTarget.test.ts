// A notification's click with the real conversation screen on the phone layout:
// the channel is switched first, and the message's address survives the
// conversation writing the switched channel's own address.
import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, KeepAlive, ref } from 'vue'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { createAppI18n } from '@/locales'
import { useAuthStore } from '@/stores/auth'
import { useChannelsStore } from '@/stores/channels'
import { useSnackbarStore } from '@/stores/snackbar'
import { useWorkspacesStore } from '@/stores/workspaces'
import type { Message } from '@/types/message'
import { TEAM, channel, setUpStores, tearDownStores } from '@/stores/__tests__/fixtures'
import type { NotificationTarget } from '@/services/desktopNotifications'
import ChatView from '@/views/chat/ChatView.vue'
import { useRouteWiring } from '../useRouteWiring'

const A = '0b7e1c6a-2f0e-4a8e-9c51-3d2f6e7a8b90'
const B = '1b7e1c6a-2f0e-4a8e-9c51-3d2f6e7a8b91'
const M = '2b7e1c6a-2f0e-4a8e-9c51-3d2f6e7a8b92'
const ROOT = '3b7e1c6a-2f0e-4a8e-9c51-3d2f6e7a8b93'

let router: Router
let open: (target: NotificationTarget) => Promise<void>
const routes: string[] = []

function message(id: string, channelId: string, seq: number): Message {
  return { id, channel_id: channelId, seq, sender_id: 'u2', sender_name: 'Lead', content: `m${seq}` } as Message
}

beforeEach(async () => {
  const svc = setUpStores()
  useAuthStore().token = 'tok'
  useWorkspacesStore().list = [{ id: TEAM, name: 'Team', role: 'member', unread: 0 }]
  svc
    .on('GET', `/teams/${TEAM}/channels`, () => ({ channels: [channel(A, { name: 'a' }), channel(B, { name: 'b' })] }))
    .on('GET', `/teams/${TEAM}/dms`, () => ({ channels: [] }))
    .on('GET', `/teams/${TEAM}/channels/${A}/messages`, () => ({ messages: [message('a1', A, 1)], has_more: false }))
    .on('GET', `/teams/${TEAM}/channels/${B}/messages`, () => ({ messages: [message('b1', B, 1)], has_more: false }))
    .on('GET', `/teams/${TEAM}/roster`, () => ({ members: [] }))
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/chats/:channelId?', component: { render: () => null } },
      { path: '/:rest(.*)*', component: { render: () => null } },
    ],
  })
  routes.length = 0
  router.afterEach((to) => void routes.push(to.fullPath))
  const channels = useChannelsStore()
  await channels.loadChannels(TEAM)
  channels.switchChannel(TEAM, A)
  await router.push(`/chats/${A}`)
  const Host = defineComponent({
    setup() {
      open = useRouteWiring(ref(false)).openNotificationTarget
      return () => h(KeepAlive, null, [h(ChatView)])
    },
  })
  mount(Host, { attachTo: document.body, global: { plugins: [router, createAppI18n('en')] } })
  await settle()
})
afterEach(() => {
  document.body.innerHTML = ''
  tearDownStores()
})

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await flushPromises()
    await vi.advanceTimersByTimeAsync(10)
  }
}

describe('a notification click', () => {
  it.each([
    ['a channel alone', { channelId: B, messageId: '' }, B, [`/chats/${B}`]],
    ['a message of another channel', { channelId: B, messageId: M }, B, [`/chats/${B}?message=${M}`, `/chats/${B}`]],
    [
      'a thread reply, which opens its thread and switches nothing',
      { channelId: B, messageId: M, threadRootId: ROOT },
      A,
      [`/chat/thread/${ROOT}?channel=${B}&message=${M}`],
    ],
  ])('for %s switches first and opens its address', async (_, target, active, last) => {
    routes.length = 0
    await open(target)
    expect(useChannelsStore().activeChannelId).toBe(active)
    await settle()
    expect(routes.slice(-last.length)).toEqual(last)
  })

  it('for a message of another channel lets the screen take the message and jump to it', async () => {
    // M is not in the history the service gives: a jump that was taken says so.
    await open({ channelId: B, messageId: M })
    await settle()
    expect(useSnackbarStore().message).toBe('That message is no longer available.')
  })
})
