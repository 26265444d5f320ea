// The inbox screen's two feeds as one list: which feeds the chosen filter shows,
// the merged entries, which feed pages next, loading and opening entries.
import { computed, ref } from 'vue'
import { useRouter } from 'vue-router'
import { buildBoardCardRoute, buildMessageRoute } from '@/utils/navigation/paths'
import { useBoardNotificationsStore } from '@/stores/boardNotifications'
import { useInboxStore } from '@/stores/inbox'
import type { InboxFilter, InboxItem } from '@/types/inbox'
import type { BoardNotification } from '@/types/team'
import { buildInboxEntries, feedToLoadMore, feedsInUse, type InboxFeeds, type InboxMode } from '@/utils/inboxFeed'

export function useInboxFeeds() {
  const router = useRouter()
  const inbox = useInboxStore()
  const boards = useBoardNotificationsStore()
  const boardMode = ref(false)

  const mode = computed<InboxMode>(() => (boardMode.value ? 'boards' : inbox.filter))
  const feeds = computed<InboxFeeds>(() => ({
    chat: { items: inbox.items, hasMore: inbox.hasMore },
    board: { items: boards.items, hasMore: boards.hasMore },
  }))
  const inUse = computed(() => feedsInUse(mode.value))
  const uses = (feed: 'chat' | 'board') => inUse.value.includes(feed)
  const entries = computed(() => buildInboxEntries(mode.value, feeds.value))
  const nextFeed = computed(() => feedToLoadMore(mode.value, feeds.value))
  const loadingMore = computed(() => (uses('chat') && inbox.loadingMore) || (uses('board') && boards.loadingMore))
  const busy = computed(() => loadingMore.value || (uses('chat') && inbox.loading) || (uses('board') && boards.loading))
  const error = computed(() => (uses('chat') && inbox.error) || (uses('board') && boards.error) || '')
  const allLoaded = computed(() => (!uses('chat') || inbox.loaded) && (!uses('board') || boards.loaded))
  const cursor = computed(() => `${mode.value}|${entries.value.at(-1)?.key ?? ''}`)

  function choose(value: InboxMode): void {
    if (value === 'boards') {
      boardMode.value = true
      void boards.load()
      return
    }
    boardMode.value = false
    void inbox.setFilter(value as InboxFilter)
  }

  function loadMore(): void {
    if (nextFeed.value === 'chat') void inbox.loadMore()
    else if (nextFeed.value === 'board') void boards.loadMore()
  }

  function reload(background = false): Promise<unknown> {
    const work: Promise<unknown>[] = []
    if (uses('chat')) work.push(inbox.load({ background }))
    if (uses('board')) work.push(boards.load({ background }))
    return Promise.all(work)
  }

  async function start(): Promise<void> {
    await inbox.restoreOffline()
    await Promise.all([inbox.load(), boards.load()])
  }

  function openChat(item: InboxItem): void {
    inbox.markChannelRead(item.channel_id)
    inbox.noteOpened(item.cursor_id)
    const route = buildMessageRoute({
      channelId: item.channel_id,
      messageId: item.message_id,
      threadRootId: item.thread_root_id ?? undefined,
    })
    router.push(route).catch(() => undefined)
  }

  function openBoard(item: BoardNotification): void {
    boards.markRead(item.id).catch(() => undefined)
    router.push(buildBoardCardRoute(item.board_id, item.card_id, item.comment_id ?? undefined)).catch(() => undefined)
  }

  return {
    mode,
    entries,
    nextFeed,
    loadingMore,
    busy,
    error,
    allLoaded,
    cursor,
    choose,
    loadMore,
    reload,
    start,
    openChat,
    openBoard,
  }
}
