// Thread loads: the newest replies of a thread, older replies on demand.
import { getMessageThread } from '../../api/messages'
import type { Message } from '../../types/message'
import type { ChatScope } from './context'
import type { Deletion } from './deletion'
import type { Lookup } from './lookup'
import { firstSequenced, hasSeq, insertBySeq, maxSeq } from './ordering'
import type { ThreadState } from './state'

/**
 * The reply list after a reload: the page, plus what the page cannot know of —
 * local replies (pending or failed, with the user's text) unless the page holds
 * their echo, and replies newer than the page that arrived while it loaded. A
 * service reply held before the request and missing from the page was deleted.
 */
export function mergeThreadReload(
  previous: readonly Message[],
  page: readonly Message[],
  arrivedDuring: ReadonlySet<string>,
): Message[] {
  const ids = new Set(page.map((m) => m.id))
  const echoed = new Set(page.map((m) => m.temp_id).filter((id): id is string => !!id))
  const newest = maxSeq(page, -Infinity)
  const merged = [...page]
  for (const m of previous) {
    if (ids.has(m.id)) continue
    const keep = hasSeq(m) ? m.seq > newest && arrivedDuring.has(m.id) : !echoed.has(m.id)
    if (keep) insertBySeq(merged, m)
  }
  return merged
}

export function useThreads({ state, ctx }: ChatScope, lookup: Lookup, deletion: Deletion) {
  function channelOf(rootId: string, channelId?: string): string {
    const id = channelId || lookup.channelIdFor(rootId)
    if (!id) throw new Error(`cannot resolve a channel for thread ${rootId}`)
    return id
  }

  /** Whether the thread record a load started with is still the channel's (no reset, root not deleted). */
  function stillHeld(channelId: string, rootId: string, thread: ThreadState): boolean {
    return state.channels.get(channelId)?.threads.get(rootId) === thread
  }

  /** Loads the newest replies of a thread (again when forced), keeping what the page cannot know of. */
  async function loadThread(rootId: string, options: { force?: boolean; channelId?: string } = {}): Promise<void> {
    const teamId = ctx.teamId()
    if (!teamId) return
    const channelId = channelOf(rootId, options.channelId)
    const s = lookup.ensureChannel(channelId)
    const thread = lookup.threadFor(rootId, s)
    if (thread.loading || (thread.loaded && !options.force)) return
    thread.loading = true
    const heldBefore = new Set(thread.replies.map((r) => r.id))
    try {
      const page = await getMessageThread(teamId, channelId, rootId)
      if (!stillHeld(channelId, rootId, thread)) return
      const replies = page.replies.slice().reverse()
      const arrived = new Set(thread.replies.filter((r) => !heldBefore.has(r.id)).map((r) => r.id))
      const merged = mergeThreadReload(thread.replies, replies, arrived)
      // Replies the service no longer has were deleted: they leave the unread count
      // as a reported deletion does (the root's count comes from the page below).
      const kept = new Set(merged.map((r) => r.id))
      let reload = false
      for (const r of [...thread.replies]) {
        if (hasSeq(r) && !kept.has(r.id))
          reload = deletion.applyDeleted(r.id, rootId, channelId, { skipCache: true }) || reload
      }
      if (reload) deletion.reloadChannelsInBackground()
      thread.replies = merged
      thread.hasMore = page.has_more
      thread.loaded = true

      const counted = lookup.countedFor(channelId)
      for (const r of replies) counted.add(r.id)
      lookup.raiseLastSeq(s, replies)
      // Replies that came in during the request stay, and stay counted.
      const newest = maxSeq(replies, -Infinity)
      const late = thread.replies.filter((r) => hasSeq(r) && r.seq > newest)
      const root = page.root
      root.reply_count = (root.reply_count ?? 0) + late.length
      if (late.length > 0) root.last_reply_at = late[late.length - 1].created_at
      thread.root = root
      for (const copy of s.messages) {
        if (copy.id !== rootId) continue
        copy.reply_count = root.reply_count
        copy.last_reply_at = root.last_reply_at
      }
      lookup.raiseLastSeq(s, [root])
    } finally {
      thread.loading = false
    }
  }

  /** The next older replies of a loaded thread. */
  async function loadMoreThreadReplies(rootId: string): Promise<void> {
    const teamId = ctx.teamId()
    if (!teamId) return
    const channelId = channelOf(rootId)
    const s = lookup.ensureChannel(channelId)
    const thread = s.threads.get(rootId)
    if (!thread || !thread.loaded || !thread.hasMore || thread.loading) return
    thread.loading = true
    try {
      const oldest = firstSequenced(thread.replies)
      const page = await getMessageThread(teamId, channelId, rootId, { beforeSeq: oldest?.seq })
      if (!stillHeld(channelId, rootId, thread)) return
      const listed = new Set(thread.replies.map((r) => r.id))
      const counted = lookup.countedFor(channelId)
      for (const r of page.replies.slice().reverse()) {
        if (listed.has(r.id)) continue
        insertBySeq(thread.replies, r)
        counted.add(r.id)
      }
      thread.hasMore = page.has_more
      lookup.raiseLastSeq(s, page.replies)
    } finally {
      thread.loading = false
    }
  }

  return { loadThread, loadMoreThreadReplies }
}

export type Threads = ReturnType<typeof useThreads>
