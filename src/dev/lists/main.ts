// The list screens over generated data, for the benchmark: a thousand rooms and a
// thousand direct conversations in the stores, no service (requests never answer).
// window.__lists runs one figure at a time: mounting the home view, mounting the
// direct list, and typing into the channel search. Development only.
import { createApp, nextTick, type App, type Component } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import '@/assets/styles/index.css'
import { loadKhmerFonts } from '@/components/ui/fonts'
import { createAppI18n } from '@/locales'
import { useAuthStore } from '@/stores/auth'
import { useChannelsStore } from '@/stores/channels'
import { afterNextPaint as afterPaint } from '../paint'
import { useSessionStore } from '@/stores/session'
import { useUnreadStore } from '@/stores/unread'
import { useWorkspacesStore } from '@/stores/workspaces'
import type { Channel } from '@/types/channel'
import DirectMessageView from '@/views/dm/DirectMessageView.vue'
import HomeView from '@/views/home/HomeView.vue'
import SearchView from '@/views/search/SearchView.vue'

const TEAM = 't_bench'
const ME = 'u_me'
const WORDS = ['design', 'sales', 'ops', 'launch', 'support', 'hiring', 'finance', 'ការងារ', '产品', 'random']
window.fetch = () => new Promise<Response>(() => undefined)

function room(i: number, now: number): Channel {
  const at = new Date(now - i * 60_000).toISOString()
  return {
    id: `c${i}`,
    team_id: TEAM,
    name: `${WORDS[i % WORDS.length]}-${i}`,
    created_by: ME,
    created_at: at,
    is_default: i === 0,
    is_archived: i % 50 === 49,
    is_member: true,
    last_message_seq: i % 7 === 0 ? 3 : 1,
    last_read_seq: 1,
    member_count: 5,
    role: 'member',
    kind: i % 100 === 1 ? 'announcement' : 'standard',
    pinned_at: i < 5 ? at : null,
    pin_position: i < 5 ? i : null,
    hidden_at: null,
    notify_level: 'all',
    unread_mentions: i % 13 === 0 ? 1 : 0,
    last_message: {
      id: `m${i}`,
      seq: 1,
      created_at: at,
      sender_id: i % 2 ? ME : `u${i}`,
      sender_name: `Person ${i}`,
      content: `Message number ${i} about ${WORDS[i % 10]}`,
      kind: 'user',
      is_read: i % 3 === 0,
    },
  }
}

function direct(i: number, now: number): Channel {
  const base = room(i, now)
  return {
    ...base,
    id: `d${i}`,
    name: '',
    kind: 'direct',
    is_archived: false,
    pinned_at: null,
    pin_position: null,
    peer: { id: `p${i}`, display_name: `Teammate ${i}`, avatar_url: null, is_active: i % 40 !== 39 },
  }
}

const i18n = createAppI18n('en')
let app: App | null = null

function frame(): Promise<number> {
  return new Promise((done) => requestAnimationFrame(() => done(performance.now())))
}

function setUp(): void {
  const pinia = createPinia()
  setActivePinia(pinia)
  const now = Date.now()
  const rooms = Array.from({ length: 1000 }, (_, i) => room(i, now))
  const directs = Array.from({ length: 1000 }, (_, i) => direct(i, now))
  useAuthStore().token = 'bench'
  const user = {
    id: ME,
    display_name: 'Me',
    avatar_url: null,
    phone: '+85510000000',
    role: 'owner',
    is_active: true,
    team_id: TEAM,
  }
  useAuthStore().user = user
  useSessionStore().setUser(user)
  const workspaces = useWorkspacesStore()
  workspaces.list = [{ id: TEAM, name: 'Bench team', role: 'owner', unread: 0 }]
  const channels = useChannelsStore()
  channels.channels = [...rooms, ...directs]
  channels.ready = true
  channels.directsReady = true
  useUnreadStore().hydrate(channels.channels)
  workspaces.currentId = TEAM
  ;(window as unknown as { __pinia: unknown }).__pinia = pinia
  // The stores of a running app hold their rooms long since: the garbage of making
  // them here (and of the screen before) is collected before a figure starts.
  ;(window as unknown as { gc?: () => void }).gc?.()
}

/** Mounts a screen and answers the time from the start to the first frame after it rendered. */
async function mount(screen: Component, path: string): Promise<number> {
  app?.unmount()
  document.querySelector('#app')!.innerHTML = ''
  setUp()
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/:any(.*)*', component: { render: () => null } }],
  })
  await router.push(path)
  const start = performance.now()
  app = createApp(screen)
    .use((window as unknown as { __pinia: never }).__pinia)
    .use(i18n)
    .use(router)
  app.mount('#app')
  await nextTick()
  return (await afterPaint()) - start
}

/** Types the text into the search field one key at a time; each key's time until the next frame. */
async function type(text: string): Promise<number[]> {
  const field = document.querySelector<HTMLInputElement>('input[type="search"]')!
  const times: number[] = []
  for (const ch of text) {
    await frame()
    const start = performance.now()
    field.value += ch
    field.dispatchEvent(new Event('input', { bubbles: true }))
    await nextTick()
    times.push((await afterPaint()) - start)
  }
  return times
}

await loadKhmerFonts()
;(window as unknown as { __lists: unknown }).__lists = {
  home: () => mount(HomeView, '/home'),
  dm: () => mount(DirectMessageView, '/dm'),
  search: async (text: string) => {
    await mount(SearchView, '/search')
    return type(text)
  },
  type,
  rows: () => document.querySelectorAll('#app li').length,
}
