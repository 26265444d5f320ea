// @vitest-environment node
// Two clients of one user against the real stand-in service, each a page of its
// own (modules, stores, socket, page storage). Both send into one channel while
// the service drops, duplicates and delays their `new_message` frames, closes
// their sockets, deletes messages behind their backs and answers history pages
// slowly. After reconnecting and syncing, both lists must be the service's
// history exactly: nothing lost, nothing twice, in seq order.
import { afterAll, afterEach, beforeAll, beforeEach, expect, it } from 'vitest'
import { openTeamPage, preparePage, releasePage, signInOverRest, tryAct, whenOnline } from './pageClient'
import { startStandInService, until, type StandInService } from './standInService'

const OWNER = { id: 'u_owner', phone: '+85512345678', name: 'Dara Sok' }
const TEAM = 't_demo'
const TOTAL = 200
const BATCH = 20

let service: StandInService

function control<T = Record<string, unknown>>(method: string, path: string, body?: unknown): Promise<T> {
  return service.call<T>(method, path, body)
}

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms))

/** One client: a fresh page signed in to the team, wired as the root component wires the chat store. */
async function openClient(token: string, refreshToken: string, channelId: string) {
  const page = await openTeamPage({ team: TEAM, role: 'owner', user: OWNER, token, refreshToken })
  const { socket } = page
  const [channelsMod, chatMod] = await Promise.all([
    import('../../src/stores/channels'),
    import('../../src/stores/chat'),
  ])
  channelsMod.useChannelsStore(page.pinia).activeChannelId = channelId
  const chat = chatMod.useChatStore(page.pinia)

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
  await page.connect()
  await chat.loadHistory(channelId)

  return {
    chat,
    socket,
    channelId,
    list: () => chat.channelState(channelId)?.messages ?? [],
    settled: async () => {
      await whenOnline(socket, 15_000)
      await Promise.all(syncs)
    },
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

beforeAll(async () => {
  service = await startStandInService()
})

afterAll(() => service?.stop())

beforeEach(() => preparePage(service))
afterEach(releasePage)

it('two clients of one user end with the service’s history exactly', async () => {
  // Two sign-ins of the user: a session each, as a second device makes.
  const [one, two] = [await signInOverRest(service, OWNER.phone), await signInOverRest(service, OWNER.phone)]
  const { channel } = await service.call<{ channel: { id: string } }>(
    'POST',
    `/teams/${TEAM}/channels`,
    { name: `sync-${Date.now().toString(36)}`, description: '' },
    one.token,
  )

  const a = await openClient(one.token, one.refresh_token, channel.id)
  const b = await openClient(two.token, two.refresh_token, channel.id)
  const sessions = { a: sessionOf(one.token), b: sessionOf(two.token) }
  const idle = (c: Client) => c.socket.isSocketOpen() && c.list().every((m) => m.status !== 'pending')
  /** Changes the faults of the client's current socket (it changes at every reconnect). */
  async function faults(who: 'a' | 'b', body: Record<string, unknown>): Promise<void> {
    const client = who === 'a' ? a : b
    await until(`${who} online`, () => (client.socket.isSocketOpen() ? true : undefined), 15_000)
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
        const done = await tryAct(service, OWNER.id, 'delete_quietly', { channel_id: channel.id, message_id: m.id })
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
