import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { getStoredValue, makeActiveChannelKey, makeChannelsKey, setStoredValue } from '@/services/storage'
import type { Channel } from '@/types/channel'
import type { Message } from '@/types/message'
import { useActivityStore } from '../activity'
import { useChannelsStore } from '../channels'
import { useUnreadStore } from '../unread'
import { useWorkspacesStore } from '../workspaces'
import {
  ME,
  TEAM,
  channel,
  deferred,
  direct,
  failure,
  openSocket,
  setUpStores,
  tearDownStores,
  tick,
  type FakeService,
} from './fixtures'

const T = `/teams/${TEAM}`
let service: FakeService

beforeEach(() => {
  service = setUpStores()
})
afterEach(tearDownStores)

function withChannels(list: Channel[]) {
  const store = useChannelsStore()
  store.channels = list
  return store
}

const ids = (list: Channel[]) => list.map((c) => c.id)

describe('channel lists', () => {
  it.each([
    ['with the default flag', true, ['general', 'news', 'alpha']],
    ['without it', false, ['news', 'alpha', 'general']],
  ])('switchable rooms %s', (_name, isDefault, order) => {
    const store = withChannels([
      channel('alpha'),
      channel('news', { kind: 'announcement' }),
      channel('general', { is_default: isDefault }),
      channel('gone', { is_archived: true }),
      channel('other', { is_member: false }),
      direct('d1', 'u2'),
    ])
    expect(ids(store.switchable)).toEqual(order)
    expect(ids(store.archived)).toEqual(['gone'])
  })

  it('orders pinned rooms by position, then positioned before unpositioned, then latest pin first', () => {
    const store = withChannels([
      channel('late', { pinned_at: '2026-01-03T00:00:00.000Z' }),
      channel('zero', { pinned_at: '2026-01-01T00:00:00.000Z', pin_position: 0 }),
      channel('early', { pinned_at: '2026-01-02T00:00:00Z' }),
      channel('minus2', { pinned_at: '2026-01-01T00:00:00.000Z', pin_position: -2 }),
      channel('unpinned'),
    ])
    expect(ids(store.pinned)).toEqual(['minus2', 'zero', 'late', 'early'])
  })

  it('orders directs: pinned first, then by last message, one without a message last; hidden apart', () => {
    const at = (t: string) => ({ id: 'm', seq: 1, created_at: t, sender_id: 'x', is_read: false })
    const store = withChannels([
      direct('silent', 'u1'),
      direct('old', 'u2', { last_message: at('2026-01-01T00:00:00.000Z') }),
      direct('new', 'u3', { last_message: at('2026-01-05T00:00:00.000Z') }),
      direct('pinned', 'u4', { pinned_at: '2026-01-01T00:00:00.000Z', pin_position: 0 }),
      direct('hidden', 'u5', { hidden_at: '2026-01-02T00:00:00.000Z' }),
    ])
    expect(ids(store.directs)).toEqual(['pinned', 'new', 'old', 'silent'])
    expect(ids(store.hiddenDirects)).toEqual(['hidden'])
    expect(store.directByPeer('u3')?.id).toBe('new')
  })

  it.each<[string, Channel[], string]>([
    ['the default room', [channel('a'), channel('g', { is_default: true })], 'g'],
    [
      'the first readable room when the default is archived',
      [channel('g', { is_default: true, is_archived: true }), channel('b')],
      'b',
    ],
    ['never a room the user is not in', [channel('x', { is_member: false }), channel('b')], 'b'],
    ['nothing when no room is readable', [channel('x', { is_member: false }), direct('d', 'u2')], ''],
  ])('the default channel is %s', (_name, list, expected) => {
    expect(withChannels(list).defaultChannelId).toBe(expected)
  })

  it('derives what the user may do in the open channel', () => {
    const store = withChannels([channel('news', { kind: 'announcement' }), direct('d', 'u2')])
    store.activeChannelId = 'news'
    expect([store.canPostInActive, store.canReplyInActiveThread]).toEqual([false, true])
    useWorkspacesStore().list = [{ id: TEAM, name: 'T', role: 'admin', unread: 0 }]
    expect(store.canPostInActive).toBe(true)
    store.activeChannelId = 'd'
    expect(store.activeName).toBe('Peer u2')
    store.markPeerRemoved('u2')
    expect([store.isActiveDirectPeerRemoved, store.canPostInActive]).toEqual([true, false])
  })
})

describe('loading', () => {
  it('keeps the directs, replaces the rooms, merges the unread counts and fixes a stale selection', async () => {
    service.on('GET', `${T}/channels`, () => ({
      channels: [channel('general', { is_default: true, last_message_seq: 9, last_read_seq: 4 })],
    }))
    service.on('GET', `${T}/dms`, () => ({ channels: [direct('d1', 'u2')] }))
    const store = withChannels([channel('old'), direct('d1', 'u2')])
    store.activeChannelId = 'old'
    await store.loadChannels(TEAM)
    expect(ids(store.channels).sort()).toEqual(['d1', 'general'])
    expect([store.ready, store.loading, store.activeChannelId]).toEqual([true, false, 'general'])
    expect(useUnreadStore().countFor('general')).toBe(5)
    expect(await getStoredValue(makeActiveChannelKey(TEAM, ME))).toBe('general')
    await tick()
    expect(store.directsReady).toBe(true)
    expect(JSON.parse((await getStoredValue(makeChannelsKey(TEAM, ME)))!)).toHaveLength(2)
  })

  it('a foreground failure sets the offline key and propagates; a background one leaves error alone', async () => {
    service.on('GET', `${T}/channels`, () => {
      throw new Error('down')
    })
    const store = useChannelsStore()
    await expect(store.loadChannels(TEAM)).rejects.toThrow()
    expect([store.error, store.loading]).toEqual(['errors.offline', false])
    store.error = ''
    await expect(store.loadChannels(TEAM, { background: true })).rejects.toThrow()
    expect(store.error).toBe('')
  })

  it('an answer that arrives after a team switch is not mixed into the new team', async () => {
    const late = deferred()
    service.on('GET', `${T}/channels`, () => late.promise)
    service.on('GET', '/teams/t2/channels', () => ({ channels: [channel('t2-room', { team_id: 't2' })] }))
    const workspaces = useWorkspacesStore()
    workspaces.list = [...workspaces.list, { id: 't2', name: 'Two', role: 'member', unread: 0 }]
    const store = useChannelsStore()
    workspaces.onSwitch(() => store.reset())
    const first = store.loadChannels(TEAM)
    workspaces.switchTo('t2')
    await store.loadChannels('t2')
    late.resolve({ channels: [channel('t1-room', { last_message_seq: 3 })] })
    await first
    expect(ids(store.channels)).toEqual(['t2-room'])
    expect(useUnreadStore().latestSeq.has('t1-room')).toBe(false)
  })

  it('ensureDirects joins a running load: two calls at once make one request', async () => {
    service.on('GET', `${T}/dms`, () => ({ channels: [direct('d1', 'u2')] }))
    const store = useChannelsStore()
    await Promise.all([store.ensureDirects(TEAM), store.ensureDirects(TEAM)])
    await store.ensureDirects(TEAM)
    expect(service.count('GET', `${T}/dms`)).toBe(1)
    expect(await store.findDirect(TEAM, 'u2')).toMatchObject({ id: 'd1' })
  })

  it('restores the stored list offline, dropping only the invalid channel, and the stored active one', async () => {
    const broken: Partial<Channel> = channel('broken')
    delete broken.member_count
    await setStoredValue(
      makeChannelsKey(TEAM, ME),
      JSON.stringify([channel('a'), broken, channel('b', { notify_level: 'loud' as never })]),
    )
    await setStoredValue(makeActiveChannelKey(TEAM, ME), 'b')
    const store = useChannelsStore()
    await store.restoreOffline(TEAM)
    expect(ids(store.channels)).toEqual(['a', 'b'])
    expect(store.byId('b')?.notify_level).toBe('all')
    expect(store.activeChannelId).toBe('b')
  })
})

describe('changes by the user', () => {
  const pinnedRooms = () => [
    channel('a', { pinned_at: '2026-01-01T00:00:00.000Z', pin_position: -2 }),
    channel('b', { pinned_at: '2026-01-01T00:00:00.000Z', pin_position: 0 }),
    channel('c'),
    direct('d', 'u2', { notify_level: 'mentions' }),
  ]

  it('a new pin takes the place before the smallest position at once, and the reply replaces the guess', async () => {
    const reply = deferred()
    service.on('PUT', `${T}/channels/c/pin`, () => reply.promise)
    const store = withChannels(pinnedRooms())
    const pinning = store.setPinned(TEAM, 'c', true)
    expect(store.byId('c')?.pin_position).toBe(-3)
    expect(ids(store.pinned)).toEqual(['c', 'a', 'b'])
    reply.resolve({ channel: channel('c', { pinned_at: '2026-02-01T00:00:00Z', pin_position: -3 }) })
    await pinning
    expect(store.byId('c')?.pinned_at).toBe('2026-02-01T00:00:00Z')
  })

  it.each<[string, string, (s: ReturnType<typeof useChannelsStore>) => Promise<void>]>([
    ['pin', 'PUT /channels/c/pin', (s) => s.setPinned(TEAM, 'c', true)],
    ['unpin', 'DELETE /channels/a/pin', (s) => s.setPinned(TEAM, 'a', false)],
    ['hide', 'PUT /channels/d/hide', (s) => s.setDirectHidden(TEAM, 'd', true)],
    ['reorder', 'PUT /pinned-channels/order', (s) => s.reorderPinned(TEAM, ['b', 'a'])],
    ['notify level', 'PUT /channels/d/notify', (s) => s.setNotifyLevel(TEAM, 'd', 'none')],
  ])('a refused %s is rolled back exactly and the error propagates', async (_name, route, act) => {
    const [method, path] = route.split(' ')
    service.on(method, `${T}${path}`, () => failure(403, 'not allowed'))
    const before = pinnedRooms()
    const store = withChannels(before)
    await expect(act(store)).rejects.toThrow('not allowed')
    expect(store.channels).toEqual(before)
    expect(service.writes()).toEqual([`${method} ${T}${path}`])
  })

  it('reordering gives each listed channel its index at once; a notify level equal to the present one sends nothing', async () => {
    service.on('PUT', `${T}/pinned-channels/order`, () => ({}))
    const store = withChannels(pinnedRooms())
    const order = store.reorderPinned(TEAM, ['b', 'a', 'missing'])
    expect(ids(store.pinned)).toEqual(['b', 'a'])
    await order
    await store.setNotifyLevel(TEAM, 'd', 'mentions')
    await store.setNotifyLevel(TEAM, 'nope', 'none')
    await store.reorderPinned(TEAM, ['missing'])
    expect(service.writes()).toEqual([`PUT ${T}/pinned-channels/order`])
  })

  it('an id is one encoded path segment, and an empty id is an error that reaches no path', async () => {
    const store = withChannels(pinnedRooms())
    await expect(store.deleteChannel(TEAM, '')).rejects.toThrow()
    await expect(store.loadMembers('', 'a')).rejects.toThrow()
    expect(service.calls).toEqual([])
    await store.loadMembers(TEAM, '../a?b').catch(() => {})
    expect(service.calls.map((c) => c.path)).toEqual([`${T}/channels/..%2Fa%3Fb/members`])
  })

  it('archiving or deleting the open channel opens the default one', async () => {
    service.on('PATCH', `${T}/channels/a`, () => ({ channel: channel('a', { is_archived: true }) }))
    service.on('DELETE', `${T}/channels/b`, () => null)
    const store = withChannels([channel('g', { is_default: true }), channel('a'), channel('b')])
    store.activeChannelId = 'a'
    await store.updateChannel(TEAM, 'a', { is_archived: true })
    expect(store.activeChannelId).toBe('g')
    store.activeChannelId = 'b'
    await store.deleteChannel(TEAM, 'b')
    expect([store.activeChannelId, ids(store.channels)]).toEqual(['g', ['g', 'a']])
  })

  it('removing oneself from a channel drops it from the lists; another member only changes the count', async () => {
    service.on('DELETE', `${T}/channels/a/members/u2`, () => null)
    service.on('DELETE', `${T}/channels/a/members/${ME}`, () => null)
    const store = withChannels([channel('g', { is_default: true }), channel('a', { member_count: 2 })])
    store.membersByChannel = {
      a: [
        { user_id: 'u2', display_name: 'B', phone: '', avatar_url: null, role: 'member' },
        { user_id: ME, display_name: 'Me', phone: '', avatar_url: null, role: 'admin' },
      ],
    }
    store.activeChannelId = 'a'
    await store.removeMember(TEAM, 'a', 'u2')
    expect([store.byId('a')?.member_count, store.membersByChannel.a.length]).toEqual([1, 1])
    await store.removeMember(TEAM, 'a', ME)
    expect([store.byId('a'), store.membersByChannel.a, store.activeChannelId]).toEqual([null, undefined, 'g'])
  })

  it('a drafted direct becomes a channel with its first message', async () => {
    service.on('POST', `${T}/dms`, () => ({ channel: direct('d9', 'u9') }))
    const store = withChannels([channel('g', { is_default: true })])
    expect(await store.enterDirect(TEAM, { id: 'u9', display_name: 'Nine', avatar_url: null })).toBe('')
    expect([store.isDraftDirect, store.activeName]).toEqual([true, 'Nine'])
    expect(await store.ensureActiveChannel()).toBe('d9')
    expect([store.isDraftDirect, store.activeChannelId, ids(store.channels)]).toEqual([false, 'd9', ['g', 'd9']])
    expect(service.calls.find((c) => c.method === 'POST')?.body).toEqual({ user_id: 'u9' })
  })
})

describe('live updates', () => {
  const message = (seq: number, extra: Partial<Message> = {}): Message => ({
    id: `m${seq}`,
    channel_id: 'a',
    seq,
    sender_id: 'u2',
    created_at: `2026-01-0${seq}T00:00:00.000Z`,
    content: 'hi',
    ...extra,
  })

  it('takes a newer root message as the last message, and a read by someone else marks it read', () => {
    const store = withChannels([channel('a')])
    store.noteLastMessage('a', message(2))
    store.noteLastMessage('a', message(1))
    store.noteLastMessage('a', message(3, { thread_root_id: 'm2' }))
    expect(store.byId('a')?.last_message).toMatchObject({ id: 'm2', seq: 2, kind: 'user', is_read: false })
    store.noteLastMessageRead('a', 'm2', 'u2')
    expect(store.byId('a')?.last_message?.is_read).toBe(false)
    store.noteLastMessageRead('a', 'm2', ME)
    expect(store.byId('a')?.last_message?.is_read).toBe(true)
  })

  it('losing the open channel drops it, tells the chat store and the indicators, and opens the default', async () => {
    const store = withChannels([channel('g', { is_default: true }), channel('a')])
    const activity = useActivityStore()
    const dropped = vi.fn()
    store.onChannelDropped(dropped)
    store.subscribe()
    activity.apply({ channel_id: 'a', user_id: 'u2', kind: 'typing', state: 'start' })
    store.activeChannelId = 'a'
    const ws = await openSocket()
    ws.receive({ type: 'channel_membership_changed', payload: { channel_id: 'a', user_id: ME, action: 'removed' } })
    await tick()
    expect([ids(store.channels), store.activeChannelId]).toEqual([['g'], 'g'])
    expect(dropped).toHaveBeenCalledWith('a')
    expect(activity.actorsFor('a')).toEqual([])
  })

  it('being added reloads the list then resets the channel; another member reloads a loaded member list', async () => {
    service.on('GET', `${T}/channels`, () => ({ channels: [channel('g', { is_default: true }), channel('new')] }))
    service.on('GET', `${T}/dms`, () => ({ channels: [] }))
    service.on('GET', `${T}/channels/g/members`, () => ({ members: [] }))
    const store = withChannels([channel('g', { is_default: true })])
    store.membersByChannel = { g: [] }
    const reloaded = vi.fn()
    store.onMembershipReloaded(reloaded)
    store.subscribe()
    const ws = await openSocket()
    ws.receive({ type: 'channel_membership_changed', payload: { channel_id: 'new', user_id: ME, action: 'added' } })
    ws.receive({ type: 'channel_membership_changed', payload: { channel_id: 'g', user_id: 'u2', action: 'added' } })
    ws.receive({ type: 'channel_membership_changed', payload: { channel_id: 'x', user_id: 'u2', action: 'added' } })
    await tick()
    expect(store.byId('new')).not.toBeNull()
    expect(reloaded).toHaveBeenCalledWith('new')
    expect(service.count('GET', `${T}/channels/g/members`)).toBe(1)
    expect(service.count('GET', `${T}/channels/x/members`)).toBe(0)
  })
})
