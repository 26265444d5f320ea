import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { getStoredValue, makeLastReadSeqKey, setStoredValue } from '@/services/storage'
import { useBoardNotificationsStore } from '../boardNotifications'
import { READ_SYNC_DELAY_MS, UNREAD_PERSIST_DELAY_MS, parseLastReadMap, useUnreadStore } from '../unread'
import {
  TEAM,
  channel,
  deferred,
  direct,
  failure,
  setUpStores,
  tearDownStores,
  tick,
  type FakeService,
} from './fixtures'

const KEY = makeLastReadSeqKey(TEAM)

let service: FakeService
let writes: string[]

beforeEach(() => {
  service = setUpStores()
  service.on('PUT', `/teams/${TEAM}/channels/a/read`, (body) => ({ last_read_seq: (body as { seq: number }).seq }))
  service.on('PUT', `/teams/${TEAM}/channels/b/read`, (body) => ({ last_read_seq: (body as { seq: number }).seq }))
  writes = []
  const setItem = Storage.prototype.setItem
  vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key, value) {
    if (key === KEY) writes.push(value)
    setItem.call(this, key, value)
  })
})
afterEach(tearDownStores)

async function loaded(channels = [channel('a', { last_message_seq: 50, last_read_seq: 45 })]) {
  const unread = useUnreadStore()
  await unread.load(TEAM)
  unread.hydrate(channels)
  return unread
}

const puts = () => service.calls.filter((c) => c.method === 'PUT').map((c) => [c.path, c.body])

describe('unread counts', () => {
  it('counts the distance to the marker and clears it on read: stored after 500 ms, synced after 1500 ms', async () => {
    const unread = await loaded()
    expect(unread.countFor('a')).toBe(5)
    expect(unread.totalUnread).toBe(5)

    unread.markChannelRead('a')
    expect(unread.countFor('a')).toBe(0)
    expect(unread.lastReadSeq.get('a')).toBe(50)
    await tick(UNREAD_PERSIST_DELAY_MS - 1)
    expect(writes).toEqual([])
    await tick(1)
    expect(writes.map((w) => JSON.parse(w))).toEqual([{ a: 50 }])
    expect(puts()).toEqual([])
    await tick(READ_SYNC_DELAY_MS - UNREAD_PERSIST_DELAY_MS)
    expect(puts()).toEqual([[`/teams/${TEAM}/channels/a/read`, { seq: 50 }]])
  })

  it('a reply below the sent seq leaves the channel to sync again at the next read', async () => {
    service.on('PUT', `/teams/${TEAM}/channels/a/read`, () => ({ last_read_seq: 48 }))
    const unread = await loaded()
    unread.markChannelRead('a')
    await tick(READ_SYNC_DELAY_MS)
    expect(unread.syncedSeq.get('a')).toBe(48)
    unread.markChannelRead('a')
    await tick(READ_SYNC_DELAY_MS)
    expect(puts()).toHaveLength(2)
  })

  it('1,000 reads of two channels end in one stored write and one batch of two PUTs', async () => {
    const unread = await loaded([channel('a'), channel('b')])
    for (let i = 1; i <= 1000; i++) {
      const id = i % 2 ? 'a' : 'b'
      unread.noteMessage(id, i)
      unread.markChannelRead(id)
      await tick(1)
    }
    await tick(READ_SYNC_DELAY_MS)
    expect(writes.map((w) => JSON.parse(w))).toEqual([{ a: 999, b: 1000 }])
    expect(puts()).toEqual([
      [`/teams/${TEAM}/channels/a/read`, { seq: 999 }],
      [`/teams/${TEAM}/channels/b/read`, { seq: 1000 }],
    ])
  })

  it('a late reply never lowers the synced seq', async () => {
    const slow = deferred()
    let first = true
    service.on('PUT', `/teams/${TEAM}/channels/a/read`, (body) => {
      if (first) {
        first = false
        return slow.promise
      }
      return { last_read_seq: (body as { seq: number }).seq }
    })
    const unread = await loaded()
    unread.markChannelRead('a') // seq 50, answered late
    await tick(READ_SYNC_DELAY_MS)
    unread.noteMessage('a', 60)
    unread.markChannelRead('a')
    await tick(READ_SYNC_DELAY_MS)
    expect(unread.syncedSeq.get('a')).toBe(60)
    slow.resolve({ last_read_seq: 50 })
    await tick()
    expect(unread.syncedSeq.get('a')).toBe(60)
  })

  it('a sync answer that arrives after a reset is dropped', async () => {
    const slow = deferred()
    service.on('PUT', `/teams/${TEAM}/channels/a/read`, () => slow.promise)
    const unread = await loaded()
    unread.markChannelRead('a')
    await tick(READ_SYNC_DELAY_MS)
    unread.reset()
    slow.resolve({ last_read_seq: 50 })
    await tick()
    expect(unread.syncedSeq.size).toBe(0)
  })

  it('failed syncs are ignored and retried by the next hydrate that finds the device ahead', async () => {
    service.on('PUT', `/teams/${TEAM}/channels/a/read`, () => failure(500))
    const unread = await loaded()
    unread.markChannelRead('a')
    await tick(READ_SYNC_DELAY_MS)
    expect(unread.syncedSeq.get('a')).toBe(45)
    unread.hydrate([channel('a', { last_message_seq: 50, last_read_seq: 45 })])
    await tick(READ_SYNC_DELAY_MS)
    expect(puts()).toHaveLength(2)
  })

  it('the service marker ahead of the device wins and is stored; the device ahead syncs without a read', async () => {
    await setStoredValue(KEY, JSON.stringify({ a: 45, b: 45 }))
    const unread = await loaded([
      channel('a', { last_message_seq: 50, last_read_seq: 49 }),
      channel('b', { last_message_seq: 50, last_read_seq: 40 }),
    ])
    expect(unread.lastReadSeq.get('a')).toBe(49)
    expect(unread.countFor('a')).toBe(1)
    await tick(UNREAD_PERSIST_DELAY_MS)
    expect(JSON.parse((await getStoredValue(KEY))!)).toEqual({ a: 49, b: 45 })
    await tick(READ_SYNC_DELAY_MS)
    expect(puts()).toEqual([[`/teams/${TEAM}/channels/b/read`, { seq: 45 }]])
  })

  it('keeps only member channels, and a marker outlives the channel leaving the list', async () => {
    const unread = await loaded([
      channel('a', { last_message_seq: 10, last_read_seq: 5 }),
      channel('x', { is_member: false, last_message_seq: 9 }),
    ])
    expect([...unread.latestSeq.keys()]).toEqual(['a'])
    unread.noteMessage('a', 4)
    expect(unread.latestSeq.get('a')).toBe(10)
    unread.hydrate([channel('b', { last_message_seq: 3 })])
    expect(unread.latestSeq.has('a')).toBe(false)
    expect(unread.lastReadSeq.get('a')).toBe(5)
  })

  it('a list is the truth for the newest seq, but a live message it predates is kept until a list has it', async () => {
    // A stored list from before a deletion, then the service's list without the deleted message.
    const unread = await loaded([channel('a', { last_message_seq: 14, last_read_seq: 5 })])
    unread.hydrate([channel('a', { last_message_seq: 9, last_read_seq: 5 })])
    expect(unread.countFor('a')).toBe(4)
    // A message arrives while the next list is on its way.
    unread.noteMessage('a', 10)
    unread.hydrate([channel('a', { last_message_seq: 9, last_read_seq: 5 })])
    expect(unread.countFor('a')).toBe(5)
    // Deleted again: the next list decides, and the store asks for one.
    expect(unread.noteDeleted('a', 10)).toBe(true)
    unread.hydrate([channel('a', { last_message_seq: 9, last_read_seq: 5 })])
    expect(unread.countFor('a')).toBe(4)
    // An older message's deletion, or one in a read channel, cannot change the count's end.
    expect(unread.noteDeleted('a', 7)).toBe(false)
    unread.markChannelRead('a')
    expect(unread.noteDeleted('a', 9)).toBe(false)
    expect(unread.noteDeleted('a')).toBe(false)
  })

  it('splits the tab badges into rooms, directs and the inbox (mentions plus board items)', async () => {
    const unread = await loaded([
      channel('a', { last_message_seq: 4, last_read_seq: 1, unread_mentions: 2 }),
      direct('d', 'u2', { last_message_seq: 7, last_read_seq: 5, unread_mentions: 1 }),
    ])
    useBoardNotificationsStore().unreadCount = 2
    expect(unread.tabBadges).toEqual({ '/home': 3, '/dm': 2, '/inbox': 5 })
    expect(unread.totalOthers('a')).toBe(2)
    unread.noteMention('a')
    expect(unread.mentionCountFor('a')).toBe(3)
    unread.markChannelRead('a')
    expect(unread.mentionCountFor('a')).toBe(0)
  })

  it('a stale unread_mentions from a list that predates a read does not bring the badge back', async () => {
    const unread = await loaded([channel('a', { last_message_seq: 50, last_read_seq: 45, unread_mentions: 2 })])
    unread.markChannelRead('a')
    // The list was requested before the read reached the service.
    unread.hydrate([channel('a', { last_message_seq: 50, last_read_seq: 45, unread_mentions: 2 })])
    expect(unread.mentionCountFor('a')).toBe(0)
    // A newer message with a mention is not hidden by the same rule.
    unread.hydrate([channel('a', { last_message_seq: 51, last_read_seq: 45, unread_mentions: 1 })])
    expect(unread.mentionCountFor('a')).toBe(1)
  })

  it('loads the stored markers of a new team only, and forgets a channel everywhere', async () => {
    await setStoredValue(KEY, JSON.stringify({ a: 7, b: 'x', c: 3 }))
    await setStoredValue(makeLastReadSeqKey('t2'), JSON.stringify({ z: 1 }))
    const unread = useUnreadStore()
    await unread.load(TEAM)
    expect(Object.fromEntries(unread.lastReadSeq)).toEqual({ a: 7, c: 3 })
    await unread.load('t2')
    expect(Object.fromEntries(unread.lastReadSeq)).toEqual({ z: 1 })
    unread.hydrate([channel('z', { last_message_seq: 4, unread_mentions: 1 })])
    unread.forget('z')
    expect([unread.latestSeq.size, unread.lastReadSeq.size, unread.mentionCounts.size]).toEqual([0, 0, 0])
  })

  it.each([
    ['an array', '[1,2]'],
    ['not JSON', 'nope'],
    ['a number', '5'],
    ['empty', ''],
  ])('a stored form that is %s reads as no markers', (_name, text) => {
    expect(parseLastReadMap(text).size).toBe(0)
  })

  it('reset drops pending writes and syncs', async () => {
    const unread = await loaded()
    unread.markChannelRead('a')
    unread.reset()
    await tick(READ_SYNC_DELAY_MS)
    expect(writes).toEqual([])
    expect(puts()).toEqual([])
    expect(unread.totalUnread).toBe(0)
  })
})
