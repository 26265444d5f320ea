// The feed of board notifications of the current team, paged by (created_at, id),
// with its unread count.
import { defineStore } from 'pinia'
import { ref, shallowRef } from 'vue'
import { getBoardNotifications, getBoardNotificationsUnreadCount, postBoardNotificationsRead } from '@/api/channels'
import { onSocketMessage, type SocketMessage } from '@/services/socket'
import type { BoardNotification, BoardNotificationPage } from '@/types/team'
import { errorKeyOf } from './errorKey'
import { useSessionStore } from './session'
import { createTeamGuard } from './teamGuard'
import { useWorkspacesStore } from './workspaces'

export const BOARD_NOTIFICATIONS_PAGE_SIZE = 30

function pageOf(reply: BoardNotificationPage | null): BoardNotificationPage {
  return {
    items: Array.isArray(reply?.items) ? reply.items : [],
    has_more: reply?.has_more === true,
    unread_count: typeof reply?.unread_count === 'number' ? reply.unread_count : 0,
  }
}

function countOf(reply: { unread_count?: unknown } | null, fallback: number): number {
  return typeof reply?.unread_count === 'number' ? reply.unread_count : fallback
}

export const useBoardNotificationsStore = defineStore('boardNotifications', () => {
  const session = useSessionStore()
  const workspaces = useWorkspacesStore()
  const guard = createTeamGuard()

  const items = shallowRef<BoardNotification[]>([])
  const hasMore = ref(false)
  const unreadCount = ref(0)
  const loading = ref(false)
  const loadingMore = ref(false)
  const error = ref('')
  const loaded = ref(false)

  async function load(options: { background?: boolean } = {}): Promise<void> {
    const team = workspaces.currentId
    if (!team) return
    const current = guard.begin(team)
    if (!options.background) loading.value = true
    try {
      const page = pageOf(await getBoardNotifications(team, { limit: BOARD_NOTIFICATIONS_PAGE_SIZE }))
      if (!current()) return
      items.value = page.items
      hasMore.value = page.has_more
      unreadCount.value = page.unread_count
      error.value = ''
    } catch (e) {
      if (current() && !options.background) error.value = errorKeyOf(e)
    } finally {
      if (current.live()) {
        if (!options.background) loading.value = false
        loaded.value = true
      }
    }
  }

  async function loadMore(): Promise<void> {
    const team = workspaces.currentId
    const last = items.value.at(-1)
    if (!team || !last || !hasMore.value || loading.value || loadingMore.value) return
    const current = guard.begin(team)
    loadingMore.value = true
    try {
      const page = pageOf(
        await getBoardNotifications(team, {
          limit: BOARD_NOTIFICATIONS_PAGE_SIZE,
          before: last.created_at,
          beforeId: last.id,
        }),
      )
      if (!current()) return
      const listed = new Set(items.value.map((n) => n.id))
      const fresh = page.items.filter((n) => !listed.has(n.id) && (listed.add(n.id), true))
      items.value = [...items.value, ...fresh]
      hasMore.value = page.has_more
      unreadCount.value = page.unread_count
      error.value = ''
    } catch (e) {
      if (current()) error.value = errorKeyOf(e)
    } finally {
      if (current.live()) loadingMore.value = false
    }
  }

  async function refreshCount(): Promise<void> {
    const team = workspaces.currentId
    if (!team) return
    const current = guard.begin(team)
    try {
      const reply = await getBoardNotificationsUnreadCount(team)
      if (current()) unreadCount.value = countOf(reply, unreadCount.value)
    } catch {
      // The badge keeps its last count until the next refresh.
    }
  }

  function markItems(matches: (n: BoardNotification) => boolean): void {
    items.value = items.value.map((n) => (n.is_unread && matches(n) ? { ...n, is_unread: false } : n))
  }

  async function markRead(id: string): Promise<void> {
    const team = workspaces.currentId
    if (!team || !items.value.some((n) => n.id === id && n.is_unread)) return
    const current = guard.begin(team)
    const reply = await postBoardNotificationsRead(team, { ids: [id] })
    if (!current()) return
    markItems((n) => n.id === id)
    unreadCount.value = countOf(reply, unreadCount.value)
  }

  async function markCardRead(cardId: string): Promise<void> {
    const team = workspaces.currentId
    if (!team || unreadCount.value === 0) return
    const current = guard.begin(team)
    try {
      const reply = await postBoardNotificationsRead(team, { cardId })
      if (!current()) return
      markItems((n) => n.card_id === cardId)
      unreadCount.value = countOf(reply, unreadCount.value)
    } catch {
      // Opening a card must not fail because its notifications could not be marked.
    }
  }

  async function markAllRead(): Promise<void> {
    const team = workspaces.currentId
    if (!team) return
    const current = guard.begin(team)
    const reply = await postBoardNotificationsRead(team)
    if (!current()) return
    markItems(() => true)
    unreadCount.value = countOf(reply, unreadCount.value)
  }

  function handleFrame(frame: SocketMessage): void {
    if (frame.type !== 'board_notifications_changed') return
    const payload = frame.payload as { user_id?: unknown } | null
    const me = session.userId()
    if (!me || payload?.user_id !== me) return
    if (loaded.value) void load({ background: true })
    else void refreshCount()
  }

  function subscribe(): () => void {
    return onSocketMessage(handleFrame)
  }

  function reset(): void {
    guard.reset()
    items.value = []
    hasMore.value = false
    unreadCount.value = 0
    loading.value = false
    loadingMore.value = false
    error.value = ''
    loaded.value = false
  }

  return {
    items,
    hasMore,
    unreadCount,
    loading,
    loadingMore,
    error,
    loaded,
    load,
    loadMore,
    refreshCount,
    markRead,
    markCardRead,
    markAllRead,
    subscribe,
    reset,
  }
})
