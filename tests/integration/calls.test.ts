// @vitest-environment node
// The call store against the real stand-in service, with a fake media room (there is
// no media server here): Lina calls the owner, who answers through the control API;
// the owner calls Lina, who answers in the store; each call ends, and the call log
// message reaches both of them.
import { createPinia, setActivePinia } from 'pinia'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { WebSocket as NodeWebSocket } from 'ws'
import { fakeMedia, remote } from '@/services/__tests__/callRoomFakes'
import { MemoryStorage } from './memoryStorage'
import { act as actAs, preparePage, releasePage, signInThroughPage, whenOnline } from './pageClient'
import { startStandInService, until, type StandInService } from './standInService'

vi.mock('@/services/sounds', () => ({ startRingtone: () => {}, stopRingtone: () => {} }))

const LINA = { phone: '+85512345680', id: 'u_lina' }
const OWNER = { phone: '+85512345678', id: 'u_owner', display_name: 'Dara Sok', avatar_url: null }
const TEAM = 't_demo'
const DIRECT = 'd_owner_lina'
const MEDIA_SECRET = 'media-secret-for-the-test'

interface Frame {
  type: string
  payload: Record<string, unknown>
}

let service: StandInService

const act = <T = Record<string, unknown>>(as: string, action: string, fields: Record<string, unknown>) =>
  actAs<T>(service, as, action, fields)

async function loadPage() {
  vi.resetModules()
  const [auth, storage, socket, workspaces, session, call] = await Promise.all([
    import('@/services/authApi'),
    import('@/services/storage'),
    import('@/services/socket'),
    import('@/stores/workspaces'),
    import('@/stores/session'),
    import('@/stores/call'),
  ])
  setActivePinia(createPinia())
  return {
    auth,
    storage,
    socket,
    workspaces: workspaces.useWorkspacesStore(),
    session: session.useSessionStore(),
    call: call.useCallStore(),
  }
}
type Page = Awaited<ReturnType<typeof loadPage>>

const signIn = (page: Page, phone: string) => signInThroughPage(service, page.auth, phone)

/** The owner's own socket, as their other client would hold it. */
async function ownerSocket(page: Page): Promise<{ frames: Frame[]; close(): void }> {
  const { token } = await signIn(page, OWNER.phone)
  const ws = new NodeWebSocket(`${service.origin.replace('http', 'ws')}/ws/team/${TEAM}?token=${token}`)
  const frames: Frame[] = []
  ws.on('message', (data) => frames.push(JSON.parse(String(data)) as Frame))
  await new Promise((done, fail) => {
    ws.once('open', done)
    ws.once('error', fail)
  })
  return { frames, close: () => ws.close() }
}

const callLogs = (frames: Frame[]) =>
  frames
    .filter((f) => f.type === 'new_message' && f.payload.kind === 'call')
    .map((f) => f.payload.call as Record<string, unknown>)

let page: Page
let media: ReturnType<typeof fakeMedia>
let linaFrames: Frame[]
let owner: { frames: Frame[]; close(): void }
const offs: (() => void)[] = []

beforeAll(async () => {
  service = await startStandInService({
    args: ['--media-url', 'wss://media.invalid', '--media-key', 'test-key'],
    env: { ORVENDAL_MEDIA_SECRET: MEDIA_SECRET },
  })
})
afterAll(() => service?.stop())

beforeEach(async () => {
  await preparePage(service, {
    storage: new MemoryStorage(),
    globals: { navigator: { mediaDevices: { getUserMedia: () => Promise.reject(new Error('unused')) } } },
  })
  page = await loadPage()
  owner = await ownerSocket(page)
  const lina = await signIn(page, LINA.phone)
  await page.storage.setStoredValue('token', lina.token)
  await page.storage.setStoredValue('refreshToken', lina.refresh_token)
  page.session.setUser(lina.user)
  page.workspaces.list = [{ id: TEAM, name: 'Demo', role: 'member', unread: 0 }]
  page.workspaces.currentId = TEAM
  media = fakeMedia()
  page.call.setMediaFactories(media.factories)
  linaFrames = []
  offs.push(page.socket.onSocketMessage((f) => linaFrames.push(f as Frame)))
  offs.push(page.call.subscribe())
  page.socket.connectSocket(TEAM, lina.token)
  await whenOnline(page.socket)
})

afterEach(() => {
  for (const off of offs.splice(0)) off()
  owner.close()
  page.call.reset()
  page.socket.resetSocketState()
  releasePage()
})

describe('calls against the stand-in', () => {
  it('Lina calls the owner, who answers elsewhere; she hangs up and both get the call log', async () => {
    await page.call.startDirect(DIRECT, OWNER, 'audio')
    expect(page.call.phase).toBe('outgoing')
    const callId = page.call.call!.id
    expect(media.room().connected).toBe(true)
    // The ring reaches the owner's socket over a connection of its own: it may land after the answer.
    await until('the owner hears the call', () =>
      owner.frames.some((f) => f.type === 'call_incoming') ? true : undefined,
    )

    await act(OWNER.id, 'call_accept', { team_id: TEAM, call_id: callId, device_id: 'owner-phone' })
    await until('the answer', () => (page.call.phase === 'connecting' ? true : undefined))
    media.room().addRemote(remote(`${OWNER.id}:owner-phone`))
    expect(page.call.phase).toBe('active')

    await page.call.leave()
    expect(page.call.phase).toBe('idle')
    const [mine] = await until('Lina sees the call log', () => callLogs(linaFrames).at(0) && callLogs(linaFrames))
    const [theirs] = await until(
      'the owner sees the call log',
      () => callLogs(owner.frames).at(0) && callLogs(owner.frames),
    )
    for (const log of [mine, theirs]) expect(log).toMatchObject({ id: callId, state: 'ended', outcome: 'completed' })
  })

  it('the owner calls Lina, she accepts in the store, he hangs up and the store shows the end', async () => {
    const placed = await act<{ call: { id: string } }>(OWNER.id, 'call_start', { channel_id: DIRECT, kind: 'video' })
    await until('the ringing', () => (page.call.phase === 'incoming' ? true : undefined))
    expect(page.call.peer?.id).toBe(OWNER.id)

    await page.call.accept()
    media.room().addRemote(remote(`${OWNER.id}:control`))
    expect(page.call.phase).toBe('active')
    expect(owner.frames.find((f) => f.type === 'call_accepted')?.payload.call_id).toBe(placed.call.id)

    await act(OWNER.id, 'call_hangup', { team_id: TEAM, call_id: placed.call.id })
    await until('the end', () => (page.call.phase === 'ended' ? true : undefined))
    expect(page.call.call).toMatchObject({ id: placed.call.id, outcome: 'completed' })
    await until('Lina sees the call log', () => callLogs(linaFrames).at(0))
    await until('the owner sees the call log', () => callLogs(owner.frames).at(0))
    await until('back to idle', () => (page.call.phase === 'idle' ? true : undefined), 4000)
  })
})
