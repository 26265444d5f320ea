// The user's chat inbox of the current team: mentions, reactions and thread
// replies, newest first, one filter at a time. The first page of "all" is kept
// on the device and shown before the service answers.
import { defineStore } from 'pinia'
import { ref, shallowRef } from 'vue'
import { getTeamMentions } from '@/api/inbox'
import { getStoredValue, makeInboxKey, setStoredValue } from '@/services/storage'
import { isValidInboxItem, type InboxFilter, type InboxItem, type InboxPage } from '@/types/inbox'
import { errorKeyOf } from './errorKey'
import { useSessionStore } from './session'
import { createTeamGuard } from './teamGuard'
import { useWorkspacesStore } from './workspaces'

export const INBOX_PAGE_SIZE = 30

/** The stored page: the entries that pass the checks; anything unreadable gives none. */
export function parseStoredInbox(text: string | null): InboxItem[] {
  if (!text) return []
  try {
    const parsed: unknown = JSON.parse(text)
    return Array.isArray(parsed) ? parsed.filter(isValidInboxItem) : []
  } catch {
    return []
  }
}

function pageOf(reply: InboxPage | null): InboxPage {
  return {
    items: Array.isArray(reply?.items) ? reply.items.filter(isValidInboxItem) : [],
    has_more: reply?.has_more === true,
  }
}

export const useInboxStore = defineStore('inbox', () => {
  const session = useSessionStore()
  const workspaces = useWorkspacesStore()
  const guard = createTeamGuard()

  const items = shallowRef<InboxItem[]>([])
  const filter = ref<InboxFilter>('all')
  const openedCursorId = ref('')
  const loading = ref(false)
  const loadingMore = ref(false)
  const hasMore = ref(false)
  const error = ref('')
  const loaded = ref(false)

  function storageKey(teamId: string): string | null {
    const userId = session.userId()
    return teamId && userId ? makeInboxKey(teamId, userId) : null
  }

  function persist(teamId: string): void {
    if (filter.value !== 'all') return
    const key = storageKey(teamId)
    if (key) setStoredValue(key, JSON.stringify(items.value.slice(0, INBOX_PAGE_SIZE))).catch(() => {})
  }

  const kindOf = (f: InboxFilter) => (f === 'all' ? undefined : f)

  async function load(options: { background?: boolean } = {}): Promise<void> {
    const team = workspaces.currentId
    if (!team) return
    const current = guard.begin(team)
    const wanted = filter.value
    // An answer for a filter that is no longer chosen is not this list's.
    const applies = () => current() && filter.value === wanted
    if (!options.background) loading.value = true
    try {
      const page = pageOf(await getTeamMentions(team, { kind: kindOf(wanted), limit: INBOX_PAGE_SIZE }))
      if (!applies()) return
      items.value = page.items
      hasMore.value = page.has_more
      error.value = ''
      persist(team)
    } catch (e) {
      if (applies() && !options.background) error.value = errorKeyOf(e)
    } finally {
      if (current.live()) {
        if (!options.background) loading.value = false
        if (filter.value === wanted) loaded.value = true
      }
    }
  }

  async function loadMore(): Promise<void> {
    const team = workspaces.currentId
    const last = items.value[items.value.length - 1]
    if (!team || !last || !hasMore.value || loadingMore.value || loading.value) return
    const current = guard.begin(team)
    const wanted = filter.value
    loadingMore.value = true
    try {
      const page = pageOf(
        await getTeamMentions(team, {
          kind: kindOf(wanted),
          limit: INBOX_PAGE_SIZE,
          before: last.event_at,
          beforeId: last.cursor_id,
        }),
      )
      if (!current() || filter.value !== wanted) return
      const known = new Set(items.value.map((i) => i.cursor_id))
      const fresh = page.items.filter((i) => !known.has(i.cursor_id) && known.add(i.cursor_id))
      if (fresh.length > 0) items.value = [...items.value, ...fresh]
      hasMore.value = page.has_more
      error.value = ''
    } catch (e) {
      if (current() && filter.value === wanted) error.value = errorKeyOf(e)
    } finally {
      if (current.live()) loadingMore.value = false
    }
  }

  async function restoreOffline(): Promise<void> {
    if (filter.value !== 'all' || loaded.value || items.value.length > 0) return
    const team = workspaces.currentId
    const key = storageKey(team)
    if (!key) return
    const current = guard.begin(team)
    const stored = parseStoredInbox(await getStoredValue(key).catch(() => null))
    if (!current() || filter.value !== 'all' || loaded.value || items.value.length > 0) return
    items.value = stored
  }

  function setFilter(next: InboxFilter): Promise<void> {
    if (next === filter.value) return Promise.resolve()
    filter.value = next
    items.value = []
    hasMore.value = false
    loaded.value = false
    return load()
  }

  function markChannelRead(channelId: string): void {
    if (!items.value.some((i) => i.channel_id === channelId && i.is_unread)) return
    items.value = items.value.map((i) => (i.channel_id === channelId && i.is_unread ? { ...i, is_unread: false } : i))
    persist(workspaces.currentId)
  }

  function noteOpened(cursorId: string): void {
    openedCursorId.value = cursorId
  }

  function reset(): void {
    guard.reset()
    items.value = []
    filter.value = 'all'
    openedCursorId.value = ''
    loading.value = false
    loadingMore.value = false
    hasMore.value = false
    error.value = ''
    loaded.value = false
  }

  return {
    items,
    filter,
    openedCursorId,
    loading,
    loadingMore,
    hasMore,
    error,
    loaded,
    load,
    loadMore,
    restoreOffline,
    setFilter,
    markChannelRead,
    noteOpened,
    reset,
  }
})
