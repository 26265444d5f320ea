import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { getStoredValue, makeInboxKey, setStoredValue } from '@/services/storage'
import type { InboxItem } from '@/types/inbox'
import { INBOX_PAGE_SIZE, useInboxStore } from '../inbox'
import { ME, TEAM, deferred, failure, setUpStores, tearDownStores, type FakeService } from './fixtures'

const FEED = `/teams/${TEAM}/mentions`
let service: FakeService

const item = (n: number, extra: Partial<InboxItem> = {}): InboxItem => ({
  cursor_id: `i${n}`,
  kind: 'mention',
  event_at: `2026-01-01T00:00:${String(60 - n).padStart(2, '0')}Z`,
  is_unread: true,
  channel_id: n % 2 ? 'odd' : 'even',
  channel_name: 'room',
  actor_id: 'u',
  actor_name: 'U',
  message_id: `m${n}`,
  ...extra,
})
const stored = async () => JSON.parse((await getStoredValue(makeInboxKey(TEAM, ME))) ?? 'null')

beforeEach(() => {
  service = setUpStores()
})
afterEach(tearDownStores)

describe('inbox store', () => {
  it('loads the first page, pages by the last item without duplicates, and keeps the first page stored', async () => {
    service.on('GET', FEED, (_b, path) =>
      path.includes('before_id=i2')
        ? { items: [item(2), item(3)], has_more: false }
        : { items: [item(1), item(2)], has_more: true },
    )
    const inbox = useInboxStore()
    await inbox.load()
    await inbox.loadMore()
    expect(inbox.items.map((i) => i.cursor_id)).toEqual(['i1', 'i2', 'i3'])
    expect([inbox.hasMore, inbox.loaded, inbox.error]).toEqual([false, true, ''])
    expect(service.calls.map((c) => c.path)).toEqual([
      `${FEED}?limit=${INBOX_PAGE_SIZE}`,
      `${FEED}?limit=30&before=2026-01-01T00%3A00%3A58Z&before_id=i2`,
    ])
    expect((await stored()).map((i: InboxItem) => i.cursor_id)).toEqual(['i1', 'i2'])
    await inbox.loadMore()
    expect(service.calls).toHaveLength(2)
  })

  it('a new filter empties the list at once and never overwrites the stored page', async () => {
    await setStoredValue(makeInboxKey(TEAM, ME), JSON.stringify([item(1)]))
    const reply = deferred<unknown>()
    service.on('GET', FEED, () => reply.promise)
    const inbox = useInboxStore()
    inbox.items = [item(1), item(2)]
    const loading = inbox.setFilter('reaction')
    expect([inbox.items.length, inbox.loaded, inbox.loading]).toEqual([0, false, true])
    reply.resolve({ items: [item(5, { kind: 'reaction', emoji: '👍' })], has_more: false })
    await loading
    expect(inbox.items.map((i) => i.cursor_id)).toEqual(['i5'])
    expect(service.calls[0].path).toBe(`${FEED}?kind=reaction&limit=30`)
    expect((await stored()).map((i: InboxItem) => i.cursor_id)).toEqual(['i1'])
  })

  it('an answer for a filter that is no longer chosen is dropped', async () => {
    const first = deferred<unknown>()
    service.on('GET', FEED, (_b, path) =>
      path.includes('kind=mention') ? { items: [item(7)], has_more: false } : first.promise,
    )
    const inbox = useInboxStore()
    const all = inbox.load()
    await inbox.setFilter('mention')
    first.resolve({ items: [item(1)], has_more: true })
    await all
    expect([inbox.items.map((i) => i.cursor_id), inbox.hasMore]).toEqual([['i7'], false])
  })

  it('restores the valid entries of the stored page, unless a load came first', async () => {
    const { cursor_id: _dropped, ...noCursor } = item(2)
    await setStoredValue(
      makeInboxKey(TEAM, ME),
      JSON.stringify([item(1), noCursor, { ...item(3), kind: 'like' }, item(4)]),
    )
    const inbox = useInboxStore()
    await inbox.restoreOffline()
    expect(inbox.items.map((i) => i.cursor_id)).toEqual(['i1', 'i4'])

    inbox.reset()
    service.on('GET', FEED, () => ({ items: [], has_more: false }))
    await inbox.load()
    await inbox.restoreOffline()
    expect(inbox.items).toEqual([])
  })

  it('a failed foreground load shows the error; a background one keeps the items silently', async () => {
    service.on('GET', FEED, () => ({ items: [item(1)], has_more: false }))
    const inbox = useInboxStore()
    await inbox.load()
    service.on('GET', FEED, () => failure(500, 'boom'))
    await inbox.load({ background: true })
    expect([inbox.items.length, inbox.error]).toEqual([1, ''])
    service.on('GET', FEED, () => {
      throw new Error('down')
    })
    await inbox.load()
    expect([inbox.items.length, inbox.error, inbox.loading]).toEqual([1, 'errors.offline', false])
  })

  it('marks a channel read in the list and the stored page', async () => {
    service.on('GET', FEED, () => ({ items: [item(1), item(2), item(3)], has_more: false }))
    const inbox = useInboxStore()
    await inbox.load()
    inbox.markChannelRead('odd')
    expect(inbox.items.map((i) => i.is_unread)).toEqual([false, true, false])
    expect((await stored()).map((i: InboxItem) => i.is_unread)).toEqual([false, true, false])
  })
})
