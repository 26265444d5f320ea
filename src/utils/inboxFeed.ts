// The inbox's one list built from two feeds that page separately: the chat feed
// (mentions, reactions, thread replies) and the board notification feed. Under
// "all" an entry shows only once every feed that still has older pages has
// reached its time (the watermark), so the list never skips an item of a feed
// that is not fully loaded.
import type { InboxFilter, InboxItem } from '@/types/inbox'
import type { BoardNotification } from '@/types/team'
import { parseTimeMs } from './timeline/dates'

export type InboxMode = InboxFilter | 'boards'
export type InboxFeedName = 'chat' | 'board'

export type InboxEntry =
  | { key: string; time: number; feed: 'chat'; item: InboxItem }
  | { key: string; time: number; feed: 'board'; item: BoardNotification }

export interface FeedState<T> {
  items: readonly T[]
  hasMore: boolean
}

export interface InboxFeeds {
  chat: FeedState<InboxItem>
  board: FeedState<BoardNotification>
}

/** The feeds a mode shows: boards alone, chat alone, or both under "all". */
export function feedsInUse(mode: InboxMode): InboxFeedName[] {
  if (mode === 'boards') return ['board']
  return mode === 'all' ? ['chat', 'board'] : ['chat']
}

function timeOf(text: string): number {
  const ms = parseTimeMs(text)
  return Number.isNaN(ms) ? -Infinity : ms
}

const chatEntry = (item: InboxItem): InboxEntry => ({
  key: `chat:${item.cursor_id}`,
  time: timeOf(item.event_at),
  feed: 'chat',
  item,
})
const boardEntry = (item: BoardNotification): InboxEntry => ({
  key: `board:${item.id}`,
  time: timeOf(item.created_at),
  feed: 'board',
  item,
})

function lastTime(feed: InboxFeedName, feeds: InboxFeeds): number {
  const items = feeds[feed].items
  if (items.length === 0) return -Infinity
  return feed === 'chat'
    ? timeOf(feeds.chat.items[items.length - 1].event_at)
    : timeOf(feeds.board.items[items.length - 1].created_at)
}

/** The newest last-item time among the feeds in use that have more pages and items; -Infinity when none. */
export function inboxWatermark(mode: InboxMode, feeds: InboxFeeds): number {
  let mark = -Infinity
  for (const feed of feedsInUse(mode)) {
    if (feeds[feed].hasMore && feeds[feed].items.length > 0) mark = Math.max(mark, lastTime(feed, feeds))
  }
  return mark
}

export function buildInboxEntries(mode: InboxMode, feeds: InboxFeeds): InboxEntry[] {
  if (mode === 'boards') return feeds.board.items.map(boardEntry)
  if (mode !== 'all') return feeds.chat.items.map(chatEntry)
  const mark = inboxWatermark(mode, feeds)
  const entries = [...feeds.chat.items.map(chatEntry), ...feeds.board.items.map(boardEntry)]
  // Stable: entries of one time keep the feeds' own order.
  return entries.filter((e) => e.time >= mark).sort((a, b) => b.time - a.time)
}

/** The feed whose next page the list waits for, or null when nothing more can load. */
export function feedToLoadMore(mode: InboxMode, feeds: InboxFeeds): InboxFeedName | null {
  const mark = inboxWatermark(mode, feeds)
  if (mark === -Infinity) return null
  return (
    feedsInUse(mode).find((f) => feeds[f].hasMore && feeds[f].items.length > 0 && lastTime(f, feeds) === mark) ?? null
  )
}
