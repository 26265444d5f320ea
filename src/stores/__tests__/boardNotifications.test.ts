import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { BoardNotification } from '@/types/team'
import { BOARD_NOTIFICATIONS_PAGE_SIZE, useBoardNotificationsStore } from '../boardNotifications'
import { useWorkspacesStore } from '../workspaces'
import {
  ME,
  TEAM,
  deferred,
  failure,
  openSocket,
  setUpStores,
  tearDownStores,
  tick,
  type FakeService,
} from './fixtures'

const FEED = `/teams/${TEAM}/board-notifications`
let service: FakeService

const item = (n: number, extra: Partial<BoardNotification> = {}): BoardNotification => ({
  id: `n${n}`,
  kind: 'board_card_assigned',
  board_id: 'b',
  board_name: 'Board',
  card_id: `k${n % 2}`,
  card_title: 'Card',
  created_at: `2026-01-01T00:00:${String(60 - n).padStart(2, '0')}Z`,
  is_unread: true,
  ...extra,
})

beforeEach(() => {
  service = setUpStores()
})
afterEach(tearDownStores)

describe('board notifications', () => {
  it('pages by the last item and never lists an item twice', async () => {
    service.on('GET', FEED, (_b, path) =>
      path.includes('before_id=n2')
        ? { items: [item(2), item(3)], has_more: false, unread_count: 3 }
        : { items: [item(1), item(2)], has_more: true, unread_count: 4 },
    )
    const store = useBoardNotificationsStore()
    await store.load()
    await store.loadMore()
    expect(store.items.map((n) => n.id)).toEqual(['n1', 'n2', 'n3'])
    expect([store.hasMore, store.unreadCount, store.loaded]).toEqual([false, 3, true])
    expect(service.calls.map((c) => c.path)).toEqual([
      `${FEED}?limit=${BOARD_NOTIFICATIONS_PAGE_SIZE}`,
      `${FEED}?limit=30&before=2026-01-01T00%3A00%3A58Z&before_id=n2`,
    ])
    await store.loadMore()
    expect(service.calls).toHaveLength(2)
  })

  it('a failed load keeps the items and shows the error, except in the background', async () => {
    service.on('GET', FEED, () => ({ items: [item(1)], has_more: false, unread_count: 1 }))
    const store = useBoardNotificationsStore()
    await store.load()
    service.on('GET', FEED, () => failure(500, 'broken'))
    await store.load({ background: true })
    expect([store.error, store.items.length]).toEqual(['', 1])
    await store.load()
    expect([store.error, store.items.length, store.loading]).toEqual(['broken', 1, false])
  })

  it('marks one item, a card, or everything read, taking the count from the reply', async () => {
    service.on('GET', FEED, () => ({ items: [item(1), item(2), item(3)], has_more: false, unread_count: 3 }))
    service.on('POST', `${FEED}/read`, (body) => ({ unread_count: 'ids' in (body as object) ? 2 : 0 }))
    const store = useBoardNotificationsStore()
    await store.load()
    await store.markRead('n2')
    await store.markRead('n2')
    await store.markRead('unknown')
    expect([store.items.map((n) => n.is_unread), store.unreadCount]).toEqual([[true, false, true], 2])
    await store.markCardRead('k1')
    expect(store.items.map((n) => n.is_unread)).toEqual([false, false, false])
    await store.markCardRead('k1')
    await store.markAllRead()
    expect(service.calls.filter((c) => c.method === 'POST').map((c) => c.body)).toEqual([
      { ids: ['n2'] },
      { card_id: 'k1' },
      {},
    ])
  })

  it('a change frame for the user refreshes the count before the feed was opened, the feed after', async () => {
    service.on('GET', `${FEED}/unread_count`, () => ({ unread_count: 7 }))
    service.on('GET', FEED, () => ({ items: [item(1)], has_more: false, unread_count: 8 }))
    const store = useBoardNotificationsStore()
    store.subscribe()
    const ws = await openSocket()
    ws.receive({ type: 'board_notifications_changed', payload: { user_id: 'u_other' } })
    ws.receive({ type: 'board_notifications_changed', payload: { user_id: ME } })
    await tick()
    expect([store.unreadCount, store.items.length]).toEqual([7, 0])
    store.loaded = true
    ws.receive({ type: 'board_notifications_changed', payload: { user_id: ME } })
    await tick()
    expect([store.unreadCount, store.items.length]).toEqual([8, 1])
    expect(service.calls.map((c) => c.path)).toEqual([`${FEED}/unread_count`, `${FEED}?limit=30`])
  })

  it('a page that answers after a team switch is dropped', async () => {
    const late = deferred()
    service.on('GET', FEED, () => late.promise)
    const workspaces = useWorkspacesStore()
    workspaces.list = [...workspaces.list, { id: 't2', name: 'Two', role: 'member', unread: 0 }]
    const store = useBoardNotificationsStore()
    workspaces.onSwitch(() => store.reset())
    const loading = store.load()
    workspaces.switchTo('t2')
    late.resolve({ items: [item(1)], has_more: true, unread_count: 1 })
    await loading
    expect([store.items, store.unreadCount, store.loaded]).toEqual([[], 0, false])
  })
})
