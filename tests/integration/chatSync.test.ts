// @vitest-environment node
// Two clients of one user against the real stand-in service, each a page of its
// own (modules, stores, socket, page storage). Both send into one channel while
// the service drops, duplicates and delays their `new_message` frames, closes
// their sockets, deletes messages behind their backs and answers history pages
// slowly. After reconnecting and syncing, both lists must be the service's
// history exactly: nothing lost, nothing twice, in seq order.
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest'
import { WebSocket as NodeWebSocket } from 'ws'
import { startStandInService, until, type StandInService } from './standInService'

const PHONE = '+85512345678'
const USER = 'u_owner'
const TEAM = 't_demo'
const TOTAL = 200
const BATCH = 20

/** Page storage that keeps nothing: each page's storage is its own in-memory mirror, as on two devices. */
const noStorage = {
  length: 0,
  key: () => null,
  getItem: () => null,
  setItem: () => {},
  removeItem: () => {},
  clear: () => {},
}

let service: StandInService

function control<T = Record<string, unknown>>(method: string, path: string, body?: unknown): Promise<T> {
  return service.call<T>(method, path, body)
}

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms))

/** One client: a fresh module graph with its own Pinia, wired as the root component wires the chat store. */
async function openClient(token: string, refreshToken: string, channelId: string) {
  vi.resetModules()
  const { createPinia } = await import('pinia')
  const [storage, socket, workspacesMod, channelsMod, sessionMod, chatMod] = await Promise.all([
    import('../../src/services/storage'),
    import('../../src/services/socket'),
    import('../../src/stores/workspaces'),
    import('../../src/stores/channels'),
    import('../../src/stores/session'),
    import('../../src/stores/chat'),
  ])
  await storage.setStoredValue('token', token)
  await storage.setStoredValue('refreshToken', refreshToken)
  const pinia = createPinia()
  const workspaces = workspacesMod.useWorkspacesStore(pinia)
  workspaces.list = [{ id: TEAM, name: 'Demo', role: 'owner', unread: 0 }]
  workspaces.currentId = TEAM
  sessionMod.useSessionStore(pinia).setUser({
    id: USER,
    display_name: 'Dara Sok',
    avatar_url: null,
    phone: PHONE,
    role: 'owner',
    is_active: true,
    team_id: TEAM,
  })
  channelsMod.useChannelsStore(pinia).activeChannelId = channelId
  const chat = chatMod.useChatStore(pinia)

  let wasOnline = false
  const syncs: Promise<void>[] = []
  socket.onSocketMessage((frame) => {
    const payload = (frame.payload ?? {}) as { channel_id?: string; temp_id?: string }
    if (frame.type === 'new_message' && payload.channel_id) {
      chat.receiveMessage(frame.payload as Parameters<typeof chat.receiveMessage>[0], payload.channel_id)
    } else if (frame.type === 'error' && payload.temp_id) {
      chat.markFailed(payload.temp_id)
    }
  })
  socket.onConnectionStatus((status) => {
    chat.setConnection(status)
    // The app refresh of the root component: back online means a sync.
    if (status === 'online' && !wasOnline) syncs.push(chat.syncMissedMessages())
    wasOnline = status === 'online'
  })
  socket.connectSocket(TEAM, token)
  await until('the socket to open', () => (socket.getConnectionStatus() === 'online' ? true : undefined))
  await chat.loadHistory(channelId)

  return {
    chat,
    socket,
    channelId,
    list: () => chat.channelState(channelId)?.messages ?? [],
    settled: async () => {
      await until(
        'the socket to be online',
        () => (socket.getConnectionStatus() === 'online' ? true : undefined),
        15_000,
      )
      await Promise.all(syncs)
    },
    close: () => socket.resetSocketState(),
  }
}
type Client = Awaited<ReturnType<typeof openClient>>

interface SocketInfo {
  id: number
  team_id: string
  session_id: string
}

/** The newest socket of a sign-in session in the team, if one is open. */
async function socketOf(sessionId: string): Promise<number | null> {
  const { sockets } = await control<{ sockets: SocketInfo[] }>('GET', '/_control/sockets')
  const mine = sockets.filter((s) => s.session_id === sessionId && s.team_id === TEAM)
  return mine.length > 0 ? mine[mine.length - 1].id : null
}

/** The session id ("sid") of an access token. */
function sessionOf(token: string): string {
  return JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString()).sid
}

/** One sign-in of the user: a session of its own, as a second device makes. */
async function signIn(): Promise<{ token: string; refresh_token: string }> {
  const start = await service.call<{ user_id: string }>('POST', '/auth/start', { phone: PHONE })
  const { code } = await control<{ code: string }>('GET', `/_control/totp?phone=${encodeURIComponent(PHONE)}`)
  return service.call('POST', '/auth/verify_totp', { user_id: start.user_id, code })
}

beforeAll(async () => {
  service = await startStandInService()
})

afterAll(() => service?.stop())

let clients: Client[] = []

beforeEach(async () => {
  await control('POST', '/_control/reset')
  vi.stubGlobal('localStorage', noStorage)
  vi.stubGlobal('WebSocket', NodeWebSocket)
  vi.stubEnv('VITE_API_ORIGIN', service.origin)
  for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
})

afterEach(() => {
  for (const c of clients) c.close()
  clients = []
  vi.unstubAllEnvs()
  vi.unstubAllGlobals()
})

it('two clients of one user end with the service’s history exactly', async () => {
  const [one, two] = [await signIn(), await signIn()]
  const { channel } = await service.call<{ channel: { id: string } }>(
    'POST',
    `/teams/${TEAM}/channels`,
    { name: `sync-${Date.now().toString(36)}`, description: '' },
    one.token,
  )

  const a = await openClient(one.token, one.refresh_token, channel.id)
  const b = await openClient(two.token, two.refresh_token, channel.id)
  clients = [a, b]
  const sessions = { a: sessionOf(one.token), b: sessionOf(two.token) }
  const idle = (c: Client) =>
    c.socket.getConnectionStatus() === 'online' && c.list().every((m) => m.status !== 'pending')
  /** Changes the faults of the client's current socket (it changes at every reconnect). */
  async function faults(who: 'a' | 'b', body: Record<string, unknown>): Promise<void> {
    const client = who === 'a' ? a : b
    await until(`${who} online`, () => (client.socket.getConnectionStatus() === 'online' ? true : undefined), 15_000)
    const id = await until(`${who}'s socket`, async () => (await socketOf(sessions[who])) ?? undefined)
    await control('POST', `/_control/sockets/${id}`, body)
  }

  // Each batch runs under other faults; the table names what the service does meanwhile.
  const phases: (() => Promise<void>)[] = [
    async () => {},
    async () => {
      await faults('a', { drop_new_message: 5 })
      await faults('b', { duplicate_new_message: 5 })
    },
    async () => {
      await faults('a', { delay_new_message_ms: 300 })
      await faults('b', { drop_new_message: 3, duplicate_new_message: 3 })
    },
    async () => {
      await faults('a', { delay_new_message_ms: 0, close: true })
    },
    async () => {
      await control('POST', '/_control/faults', { history_delay_ms: 400 })
      await faults('b', { close: true })
    },
    async () => {
      await control('POST', '/_control/faults', { history_delay_ms: 0 })
      await faults('a', { duplicate_new_message: 10 })
    },
    async () => {
      // Behind everyone's back: two recent messages both clients hold vanish without a frame.
      const held = (c: Client, id: string) => c.list().some((m) => m.id === id)
      const victims = await until('two messages both clients hold', async () => {
        const page = await service.call<{ messages: { id: string }[] }>(
          'GET',
          `/teams/${TEAM}/channels/${channel.id}/messages?limit=60`,
          undefined,
          one.token,
        )
        const both = page.messages.filter((m) => held(a, m.id) && held(b, m.id)).slice(1, 3)
        return both.length === 2 ? both : undefined
      })
      for (const m of victims) {
        const done = await control<{ ok: boolean }>('POST', '/_control/act', {
          as: USER,
          action: 'delete_quietly',
          channel_id: channel.id,
          message_id: m.id,
        })
        expect(done.ok).toBe(true)
      }
      await faults('b', { drop_new_message: 4, delay_new_message_ms: 150 })
    },
    async () => {
      await faults('a', { close: true })
      await faults('b', { close: true })
    },
    async () => {},
    async () => {
      // Once both are idle, A gets none of the batch's frames, its own echoes
      // included, and no reconnect follows: only the closing sync's pages can
      // settle A's sends.
      await until('both clients idle', () => (idle(a) && idle(b) ? true : undefined), 30_000)
      await faults('a', { drop_new_message: BATCH })
    },
  ]
  expect(phases.length * BATCH).toBe(TOTAL)

  for (const [n, phase] of phases.entries()) {
    await phase()
    for (let i = 0; i < BATCH; i++) {
      const k = n * BATCH + i
      await (k % 2 === 0 ? a : b).chat.sendText(`message ${k}`)
      if (i % 5 === 4) await pause(40) // below the service's frame rate
    }
    await pause(100)
  }

  // Reconnect and sync, as an app refresh does.
  for (const who of ['a', 'b'] as const) await faults(who, { delay_new_message_ms: 0 })
  await Promise.all([a.settled(), b.settled()])
  await pause(500) // let delayed frames land
  await Promise.all([a.chat.syncMissedMessages(), b.chat.syncMissedMessages()])

  const history = await service.call<{ messages: { id: string; seq: number }[] }>(
    'GET',
    `/teams/${TEAM}/channels/${channel.id}/messages?limit=200`,
    undefined,
    one.token,
  )
  const expected = history.messages.map((m) => m.id).reverse()
  expect(expected.length).toBe(TOTAL - 2)
  for (const client of [a, b]) {
    const list = client.list()
    expect(list.filter((m) => m.status === 'pending' || m.status === 'failed')).toEqual([])
    expect(list.map((m) => m.id)).toEqual(expected)
  }
}, 120_000)
