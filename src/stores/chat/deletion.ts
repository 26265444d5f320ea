// Removing a message everywhere the store holds it: after the service reported a
// deletion, after the user deleted it, and when a page or a thread request shows
// that the service no longer has it.
import { deleteChannelMessage } from '../../api/messages'
import { dropCachedFileEntries } from '../../data/cache/fileList'
import { deleteCachedMessage } from '../../data/cache/messages'
import { isOnline } from '../../services/network'
import { isSocketOpen } from '../../services/socket'
import type { Message } from '../../types/message'
import type { ChatScope } from './context'
import type { Located, Lookup } from './lookup'
import { hasSeq } from './ordering'
import type { ChannelChatState } from './state'

/** How many deleted ids are remembered to recognise the second report of one deletion. */
export const REMEMBERED_DELETIONS = 500

export function useDeletion({ state, ctx }: ChatScope, lookup: Lookup) {
  /** Whether this deletion was applied before; notes it otherwise. */
  function seenDeletion(messageId: string): boolean {
    if (state.deletedIds.has(messageId)) return true
    state.deletedIds.add(messageId)
    if (state.deletedIds.size > REMEMBERED_DELETIONS) {
      const oldest = state.deletedIds.values().next().value
      if (oldest !== undefined) state.deletedIds.delete(oldest)
    }
    return false
  }

  /** Whether the channel list's preview may show the deleted message: it has one, and the seq is not below it. */
  function previewMayShow(channelId: string, seq?: number): boolean {
    const previewSeq = ctx.channelById(channelId)?.last_message?.seq
    if (typeof previewSeq !== 'number' || !Number.isFinite(previewSeq)) return false
    return seq === undefined || seq >= previewSeq
  }

  /**
   * Reloads the channel list in the background when the deleted message may
   * have been the one its preview shows: online, with a preview, and unless the
   * given seq lies below the preview's.
   */
  function refreshChannelsAfterDelete(channelId: string, seq?: number): void {
    if (previewMayShow(channelId, seq)) reloadChannelsInBackground()
  }

  function reloadChannelsInBackground(): void {
    const teamId = ctx.teamId()
    // A socket that delivers is proof enough of a connection, whatever the page's
    // network flag says.
    if (!teamId || (!isOnline() && !isSocketOpen())) return
    ctx.reloadChannels(teamId).catch(() => {})
  }

  /**
   * The unread count and the list's preview after a deletion, whichever way it was
   * learnt (a frame, the user's own delete, a page that no longer has it). Answers
   * whether the channel list needs reloading: the count may end at this message
   * (roots and replies share the seqs; only the service knows the one before it),
   * or the preview may show it (roots only).
   */
  function noteGone(owner: string, messageId: string, hit: Located | null, threadRootId?: string): boolean {
    const seq = hit && hasSeq(hit.message) ? hit.message.seq : undefined
    // A second report of a deletion no longer knows the seq: the first one decided.
    const repeated = seenDeletion(messageId) && !hit
    if (!owner || repeated) return false
    const countStale = ctx.noteDeleted(owner, seq)
    const isRoot = !threadRootId && !hit?.message.thread_root_id
    return countStale || (isRoot && previewMayShow(owner, seq))
  }

  function removeFrom(list: Message[], id: string): void {
    for (let i = list.length - 1; i >= 0; i--) if (list[i].id === id) list.splice(i, 1)
  }

  function removeFromState(s: ChannelChatState, channelId: string, id: string, threadRootId?: string): void {
    removeFrom(s.messages, id)
    removeFrom(s.pinned, id)
    for (const thread of s.threads.values()) removeFrom(thread.replies, id)
    s.threads.delete(id)
    if (!threadRootId) return
    const counted = state.countedReplies.get(channelId)
    if (!counted?.delete(id)) return
    for (const root of lookup.copiesOf(s, threadRootId)) root.reply_count = Math.max((root.reply_count ?? 1) - 1, 0)
  }

  /**
   * Removes a message from memory and, unless `skipCache`, from the cache. With
   * `skipCache` (a page that no longer has it: the caller replaces the cached
   * range and removes a batch) the list is not reloaded here; the answer says
   * whether it should be.
   */
  function applyDeleted(
    messageId: string,
    threadRootId?: string,
    channelId?: string,
    { skipCache = false }: { skipCache?: boolean } = {},
  ): boolean {
    const hit = lookup.locate(messageId)
    const owner = channelId || lookup.channelIdFor(messageId)
    const reload = noteGone(owner, messageId, hit, threadRootId)
    if (!skipCache) {
      void deleteCachedMessage(messageId)
      if (owner) void dropCachedFileEntries(owner, [messageId])
      if (reload) reloadChannelsInBackground()
    }
    if (state.replyTo.value?.id === messageId) state.replyTo.value = null
    if (state.threadReplyTo.value?.id === messageId) state.threadReplyTo.value = null
    if (channelId) {
      const s = state.channels.get(channelId)
      if (s) removeFromState(s, channelId, messageId, threadRootId)
    } else {
      for (const [id, s] of state.channels) removeFromState(s, id, messageId, threadRootId)
    }
    return reload
  }

  /** Deletes a message at the service, then everywhere here; a refusal leaves everything as it was. */
  async function deleteMessage(messageId: string): Promise<void> {
    const teamId = ctx.teamId()
    if (!teamId) return
    const m = lookup.findMessage(messageId)
    const channelId = m?.channel_id || lookup.channelIdFor(messageId)
    await deleteChannelMessage(teamId, channelId, messageId)
    applyDeleted(messageId, m?.thread_root_id ?? undefined, channelId)
  }

  return { applyDeleted, deleteMessage, refreshChannelsAfterDelete, reloadChannelsInBackground }
}

export type Deletion = ReturnType<typeof useDeletion>
