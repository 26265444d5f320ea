// The files view over generated data, for the benchmark: one channel whose first
// page answers 1,000 files (no service: the page's requests are answered here).
// window.__files mounts the view and scrolls its list. Development only.
import { createApp, nextTick, type App } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import '@/assets/styles/index.css'
import { createAppI18n } from '@/locales'
import { useAuthStore } from '@/stores/auth'
import { useChannelsStore } from '@/stores/channels'
import { useSessionStore } from '@/stores/session'
import { useWorkspacesStore } from '@/stores/workspaces'
import type { Channel } from '@/types/channel'
import type { FileListEntry } from '@/types/files'
import FilesView from '@/views/files/FilesView.vue'

const TEAM = 't_bench'
const ME = 'u_me'
const ROWS = 1000
const MIMES = ['image/png', 'video/mp4', 'application/pdf', 'text/plain', 'application/vnd.ms-excel']

function entry(i: number, now: number): FileListEntry {
  const mime = MIMES[i % MIMES.length]!
  return {
    id: `f${i}`,
    message_id: `m${i}`,
    position: 0,
    seq: ROWS - i,
    sender_id: `u${i % 9}`,
    sender_name: `Person ${i % 9}`,
    file_name: `file-${i}.${mime.split('/')[1]}`,
    file_size: 1000 + i * 977,
    file_mime_type: mime,
    file_url: `http://localhost:8080/teams/${TEAM}/media/f${i}/file-${i}`,
    created_at: new Date(now - i * 3_600_000).toISOString(),
  }
}

const now = Date.now()
const files = Array.from({ length: ROWS }, (_, i) => entry(i, now))
const json = (body: unknown) =>
  Promise.resolve(new Response(JSON.stringify(body), { headers: { 'content-type': 'application/json' } }))
window.fetch = (input) => {
  const url = String(input instanceof Request ? input.url : input)
  if (url.includes('/folders')) return json({ folders: [], unorganized_count: ROWS })
  if (url.includes('/files')) return json({ files, has_more: false })
  return new Promise<Response>(() => undefined)
}

const channel = {
  id: 'c0',
  team_id: TEAM,
  name: 'general',
  created_by: ME,
  created_at: new Date(now).toISOString(),
  is_default: true,
  is_archived: false,
  is_member: true,
  last_message_seq: 1,
  last_read_seq: 1,
  member_count: 5,
  role: 'admin',
  kind: 'standard',
  pinned_at: null,
  pin_position: null,
  hidden_at: null,
  notify_level: 'all',
  unread_mentions: 0,
  last_message: null,
} as unknown as Channel

const i18n = createAppI18n('en')
let app: App | null = null

function afterPaint(): Promise<number> {
  return new Promise((done) =>
    requestAnimationFrame(() => {
      const port = new MessageChannel()
      port.port1.onmessage = () => done(performance.now())
      port.port2.postMessage(null)
    }),
  )
}

function setUp() {
  const pinia = createPinia()
  setActivePinia(pinia)
  const user = {
    id: ME,
    display_name: 'Me',
    avatar_url: null,
    phone: '+85510000000',
    role: 'owner',
    is_active: true,
    team_id: TEAM,
  }
  useAuthStore().token = 'bench'
  useAuthStore().user = user
  useSessionStore().setUser(user)
  const workspaces = useWorkspacesStore()
  workspaces.list = [{ id: TEAM, name: 'Bench team', role: 'owner', unread: 0 }]
  workspaces.currentId = TEAM
  const channels = useChannelsStore()
  channels.channels = [channel]
  channels.ready = true
  channels.filesChannelId = 'c0'
  return pinia
}

/** Mounts the view; the time until the frame painted with every row in it. */
async function mount(): Promise<number> {
  app?.unmount()
  document.querySelector('#app')!.innerHTML = ''
  const pinia = setUp()
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/:any(.*)*', component: { render: () => null } }],
  })
  await router.push('/files')
  const start = performance.now()
  app = createApp(FilesView).use(pinia).use(i18n).use(router)
  app.mount('#app')
  while (!document.querySelector('.file-row')) await new Promise((r) => setTimeout(r, 1))
  await nextTick()
  return (await afterPaint()) - start
}

/** Scrolls the list to its end in steps of one screen; each step's time to the next painted frame. */
async function scroll(): Promise<number[]> {
  const scroller = [...document.querySelectorAll<HTMLElement>('*')].find(
    (el) => el.scrollHeight > el.clientHeight + 100 && getComputedStyle(el).overflowY !== 'visible',
  )!
  const times: number[] = []
  while (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) {
    await afterPaint()
    const start = performance.now()
    scroller.scrollTop += scroller.clientHeight
    times.push((await afterPaint()) - start)
  }
  return times
}

;(window as unknown as { __files: unknown }).__files = {
  mount,
  scroll,
  rows: () => ROWS,
  drawn: () => document.querySelectorAll('.file-row').length,
}
