// The timeline over the real chat store, before the conversation screen exists:
// signs in with the tokens in the address's fragment, opens the team's socket and
// shows one channel. Fragment: #token=…&refresh=…&user=<id>&team=<id>&channel=<id>,
// optional theme=light|dark and lang=en|km|zh; or #bench=<count> for the
// timeline benchmark over generated messages, or #composer=<count>&members=<n>
// for the composer's, or #send=<count> for sending under the composer. Development only.
import { createApp, type Component } from 'vue'
import { createPinia, type Pinia } from 'pinia'
import '@/assets/styles/index.css'
import { warmTimelineFonts } from '@/components/message/timelineFonts'
import { loadKhmerFonts } from '@/components/ui/fonts'
import { createAppI18n, isSupportedLocale, loadLocaleTable } from '@/locales'
import { connectSocket, onConnectionStatus, onSocketMessage } from '@/services/socket'
import { setStoredValue } from '@/services/storage'
import { useChannelsStore } from '@/stores/channels'
import { useChatStore } from '@/stores/chat'
import { useSessionStore } from '@/stores/session'
import { useWorkspacesStore } from '@/stores/workspaces'
import type { Message } from '@/types/message'
import BenchPage from './BenchPage.vue'
import ComposerBench from './ComposerBench.vue'
import SendBench from './SendBench.vue'
import TimelinePage from './TimelinePage.vue'

const params = new URLSearchParams(location.hash.slice(1))
const bench = Number(params.get('bench') ?? 0)
const composerBench = Number(params.get('composer') ?? 0)
const sendBench = Number(params.get('send') ?? 0)
const token = params.get('token') ?? ''
const team = params.get('team') ?? 't_demo'
const channel = params.get('channel') ?? 'c_general'
const user = params.get('user') ?? 'u_owner'
document.documentElement.dataset.theme = params.get('theme') ?? 'dark'

function start(root: Component, props: Record<string, unknown>, pinia: Pinia, i18n: ReturnType<typeof createAppI18n>) {
  createApp(root, props).use(pinia).use(i18n).mount('#app')
}

if (sendBench > 0) {
  await loadKhmerFonts()
  warmTimelineFonts()
  start(SendBench, { count: sendBench }, createPinia(), createAppI18n('en'))
} else if (composerBench > 0) {
  await loadKhmerFonts()
  warmTimelineFonts()
  start(
    ComposerBench,
    { count: composerBench, members: Number(params.get('members') ?? 5000) },
    createPinia(),
    createAppI18n('en'),
  )
} else if (bench > 0) {
  // The benchmark mounts the list over generated messages, with no service. The
  // app loads its Khmer faces before its first render and looks up the
  // timeline's fonts once it has started, long before a conversation opens.
  await loadKhmerFonts()
  warmTimelineFonts()
  start(
    BenchPage,
    { count: bench, phase: params.get('phase') ?? 'all', store: params.has('store') },
    createPinia(),
    createAppI18n('en'),
  )
} else {
  await openChannel()
}

async function openChannel() {
  await setStoredValue('token', token)
  await setStoredValue('refreshToken', params.get('refresh') ?? '')
  await loadKhmerFonts()
  const lang = params.get('lang')
  if (isSupportedLocale(lang)) await loadLocaleTable(lang)

  const pinia = createPinia()
  const i18n = createAppI18n(params.get('lang'))
  useWorkspacesStore(pinia).list = [{ id: team, name: 'Demo', role: 'owner', unread: 0 }]
  useWorkspacesStore(pinia).currentId = team
  useSessionStore(pinia).setUser({
    id: user,
    display_name: params.get('name') ?? 'Dara Sok',
    avatar_url: null,
    phone: '',
    role: 'owner',
    is_active: true,
    team_id: team,
  })
  useChannelsStore(pinia).activeChannelId = channel
  const chat = useChatStore(pinia)
  chat.setViewingChannel(channel)

  onSocketMessage((frame) => {
    const payload = (frame.payload ?? {}) as { channel_id?: string }
    if (frame.type === 'new_message' && payload.channel_id)
      chat.receiveMessage(frame.payload as Message, payload.channel_id)
  })
  onConnectionStatus((status) => chat.setConnection(status))
  connectSocket(team, token)
  void chat.loadHistory(channel)

  start(TimelinePage, { channelId: channel }, pinia, i18n)
}
