// @vitest-environment node
// The team stores against the real stand-in service: a member of two teams signs
// in, loads teams, channels, directs, members, unread counts and the board feed,
// sees another user's new channel arrive as a socket frame, switches team and back.
import { createPinia, setActivePinia } from 'pinia'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { MemoryStorage } from './memoryStorage'
import { act as actAs, preparePage, releasePage, signInThroughPage, whenOnline } from './pageClient'
import { startStandInService, until, type StandInService } from './standInService'

const LINA = { phone: '+85512345680', id: 'u_lina' }
const DEMO = 't_demo'
const SIDE = 't_side'

let service: StandInService
const storage = new MemoryStorage()

const act = <T = Record<string, unknown>>(as: string, action: string, fields: Record<string, unknown>) =>
  actAs<T>(service, as, action, fields)

/** The page's modules, loaded against the service's origin. */
async function loadPage() {
  vi.resetModules()
  const [auth, storageModule, socket, session, workspaces, channels, unread, members, boards, activity] =
    await Promise.all([
      import('@/services/authApi'),
      import('@/services/storage'),
      import('@/services/socket'),
      import('@/stores/session'),
      import('@/stores/workspaces'),
      import('@/stores/channels'),
      import('@/stores/unread'),
      import('@/stores/members'),
      import('@/stores/boardNotifications'),
      import('@/stores/activity'),
    ])
  setActivePinia(createPinia())
  return {
    auth,
    storage: storageModule,
    socket,
    session: session.useSessionStore(),
    workspaces: workspaces.useWorkspacesStore(),
    channels: channels.useChannelsStore(),
    unread: unread.useUnreadStore(),
    members: members.useMembersStore(),
    boards: boards.useBoardNotificationsStore(),
    activity: activity.useActivityStore(),
  }
}
type Page = Awaited<ReturnType<typeof loadPage>>

/** Enrols and signs Lina in, as the sign-in screen does; the store of the signed-in user gets her. */
async function signIn(page: Page): Promise<string> {
  const result = await signInThroughPage(service, page.auth, LINA.phone)
  await page.storage.setStoredValue('token', result.token)
  await page.storage.setStoredValue('refreshToken', result.refresh_token)
  page.session.setUser(result.user)
  return result.token
}

/** What the root component and the auth store do around a team: socket, subscriptions, resets on switch. */
function wire(page: Page, token: string): () => void {
  const offs = [page.channels.subscribe(), page.activity.subscribe(), page.boards.subscribe()]
  offs.push(
    page.workspaces.onSwitch(() => {
      page.channels.reset()
      page.members.reset()
      page.boards.reset()
      page.activity.reset()
      page.socket.connectSocket(page.workspaces.currentId, token)
    }),
  )
  page.socket.connectSocket(page.workspaces.currentId, token)
  return () => offs.forEach((off) => off())
}

const online = (page: Page) => whenOnline(page.socket)

/** Loads everything the lists of a team show. */
async function loadTeam(page: Page, team: string): Promise<void> {
  await page.channels.restoreOffline(team)
  await page.channels.loadChannels(team)
  await page.channels.ensureDirects(team)
  await page.channels.restoreActive(team)
  await Promise.all([page.members.load(team), page.boards.load()])
}

beforeAll(async () => {
  service = await startStandInService()
})
afterAll(() => service?.stop())

let page: Page
let unwire = () => {}

beforeEach(async () => {
  storage.clear()
  await preparePage(service, { storage })
  page = await loadPage()
})

afterEach(() => {
  unwire()
  page.unread.reset()
  page.socket.resetSocketState()
  releasePage()
})

describe('team stores against the stand-in', () => {
  it('loads both teams, follows frames, keeps a pin and switches team and back without mixing them', async () => {
    const token = await signIn(page)
    await page.workspaces.restore()
    await page.workspaces.load()
    expect(page.workspaces.list.map((t) => t.id)).toEqual([DEMO, SIDE])
    expect(page.workspaces.currentId).toBe(DEMO)
    unwire = wire(page, token)
    await online(page)

    await loadTeam(page, DEMO)
    const { channels, unread, members } = page
    expect(channels.switchable.map((c) => c.name)).toEqual(['general', 'news', 'design', 'random'])
    expect(channels.archived.map((c) => c.name)).toEqual(['launch-2025'])
    expect([channels.defaultChannelId, channels.activeChannelId]).toEqual(['c_general', 'c_general'])
    expect(channels.directByPeer('u_owner')?.id).toBe('d_owner_lina')
    expect(members.count).toBe(5)
    expect(page.boards.loaded).toBe(true)
    // The counts are the service's own: newest seq minus the marker it knows.
    for (const c of channels.channels) {
      expect(unread.countFor(c.id)).toBe(Math.max(0, c.last_message_seq - (c.last_read_seq ?? 0)))
    }

    // Another user creates a channel with Lina in it: it arrives as a frame.
    const created = await act<{ channel: { id: string } }>('u_admin', 'create_channel', {
      team_id: DEMO,
      name: 'launch',
      member_ids: [LINA.id],
    })
    const launch = created.channel.id
    await until('the new channel', () => channels.byId(launch) ?? undefined)
    await act('u_admin', 'send_message', { channel_id: launch, content: 'welcome' })

    // The creator types there: the service relays it to Lina, who sees it until it stops.
    await act('u_admin', 'activity', { channel_id: launch, kind: 'typing', state: 'start' })
    const typing = await until('the indicator', () => {
      const actors = page.activity.actorsFor(launch)
      return actors.length > 0 ? actors : undefined
    })
    expect(typing).toEqual([{ userId: 'u_admin', userName: 'Mealea Chan', kind: 'typing' }])
    await act('u_admin', 'activity', { channel_id: launch, kind: 'typing', state: 'stop' })
    await until('the indicator to stop', () => (page.activity.actorsFor(launch).length === 0 ? true : undefined))

    // A channel Lina is taken out of by its admin leaves her lists on the frame alone.
    const scratch = (
      await act<{ channel: { id: string } }>('u_admin', 'create_channel', {
        team_id: DEMO,
        name: 'scratch',
        member_ids: [LINA.id],
      })
    ).channel.id
    await until('the scratch channel', () => channels.byId(scratch) ?? undefined)
    await act('u_admin', 'remove_channel_member', { channel_id: scratch, user_id: LINA.id })
    await until('the scratch channel to go', () => (channels.byId(scratch) === null ? true : undefined))

    // A board item for Lina: the frame refreshes the opened feed and the inbox badge.
    const mentions = unread.tabBadges['/inbox']
    await act('u_admin', 'board_notify', {
      team_id: DEMO,
      user_id: LINA.id,
      kind: 'board_card_assigned',
      board_id: 'b1',
      board_name: 'Roadmap',
      card_id: 'k1',
      card_title: 'Ship it',
    })
    await until('the board item', () => (page.boards.items.length === 1 ? true : undefined))
    expect([page.boards.unreadCount, unread.tabBadges['/inbox']]).toEqual([1, mentions + 1])
    await page.boards.markAllRead()
    expect(page.boards.unreadCount).toBe(0)

    // Lina pins it and reads general; both reach the service.
    await channels.setPinned(DEMO, launch, true)
    expect(channels.pinned.map((c) => c.id)).toEqual([launch])
    unread.markChannelRead('c_general')
    await until('the read marker to reach the service', async () => {
      type Listed = { channels: { id: string; last_read_seq: number; last_message_seq: number }[] }
      const reply = await service.call<Listed>('GET', `/teams/${DEMO}/channels`, undefined, token)
      const general = reply.channels.find((c) => c.id === 'c_general')
      return general && general.last_read_seq === general.last_message_seq ? true : undefined
    })

    // The other team: nothing of the first one shows.
    page.workspaces.switchTo(SIDE)
    await online(page)
    await loadTeam(page, SIDE)
    expect(channels.channels.map((c) => c.id)).toEqual(['c_side_general'])
    expect([...unread.latestSeq.keys()]).toEqual(['c_side_general'])
    expect(members.members.map((m) => m.id).sort()).toEqual(['u_lina', 'u_other'])

    // And back: the pin and the new channel came from the service.
    page.workspaces.switchTo(DEMO)
    await online(page)
    await loadTeam(page, DEMO)
    expect(channels.pinned.map((c) => c.id)).toEqual([launch])
    expect(unread.countFor('c_general')).toBe(0)
    // The new channel's count is the service's: its newest seq minus Lina's marker there.
    const added = channels.byId(launch)!
    expect(unread.countFor(launch)).toBe(added.last_message_seq - added.last_read_seq!)
    expect(added.last_message?.content).toBe('welcome')
  }, 30_000)
})
