// History of a channel: the cached rows first, then the newest page from the
// service (authoritative for the range it covers), older pages from the cache or
// the service, jumps to a message far back (with the gap they leave and its
// fill), and the merge of service rows that every page goes through.
import { toRaw } from 'vue'
import { dropCachedFileEntries } from '../../data/cache/fileList'
import { isMessageCacheEnabled } from '../../data/cache/messageCache'
import {
  cacheMessages,
  dropCachedBelow,
  readCachedChannel,
  readCachedHistoryBefore,
  readChannelCacheState,
  replaceCachedRange,
  updateChannelCacheState,
} from '../../data/cache/messages'
import { getChannelMessages, getMessageContext } from '../../api/messages'
import { OFFLINE_ERROR_KEY, errorText, getErrorMessage, getErrorStatus, isNetworkError } from '../../services/errors'
import { isOnline } from '../../services/network'
import type { Message } from '../../types/message'
import type { ChatScope } from './context'
import type { Deletion } from './deletion'
import type { Lookup } from './lookup'
import { firstSequenced, hasSeq, indexOfMessage, insertBySeq, isOlderRun, maxSeq } from './ordering'
import { dropLocalCopy, mergeServiceFields } from './reconcile'
import type { Sending } from './sending'
import type { ChannelChatState } from './state'

export const HISTORY_PAGE_SIZE = 50
export const CONTEXT_LIMIT = 25

/** A thread reply is not in the channel's list: the result names its thread instead. */
export type RevealResult = 'found' | 'exhausted' | 'offline' | 'error' | 'cancelled' | { threadRootId: string }

/** The text a store keeps for a failed load: the offline key, the error's message, or "unknown". */
export function loadErrorText(e: unknown): string {
  return isNetworkError(e) ? OFFLINE_ERROR_KEY : errorText(e) || 'unknown'
}

export function useHistory({ state, ctx }: ChatScope, lookup: Lookup, sending: Sending, deletion: Deletion) {
  // The history load under way, per channel state.
  const historyLoads = new Map<ChannelChatState, Promise<void>>()

  function isListed(s: ChannelChatState, id: string): boolean {
    return s.messages.some((m) => m.id === id)
  }

  /**
   * Merges service rows into a channel: listed roots take the service's fields,
   * new roots are inserted in order (replacing the pending copy their `temp_id`
   * names), thread replies are counted and merged into loaded threads. Returns
   * the listed roots.
   */
  function mergeServiceRows(channelId: string, s: ChannelChatState, rows: readonly Message[]): Message[] {
    const roots: Message[] = []
    for (const row of rows) {
      if (row.thread_root_id) continue
      // The row's own pending copy goes whether or not the row is listed already
      // (an earlier page may have brought it without its temp_id).
      dropLocalCopy(s.messages, row.temp_id)
      const at = indexOfMessage(s.messages, row.id, row.seq)
      if (at >= 0) {
        mergeServiceFields(s.messages[at], row)
        roots.push(s.messages[at])
      } else {
        roots.push(s.messages[insertBySeq(s.messages, row)])
      }
    }
    lookup.raiseLastSeq(s, rows)
    for (const row of rows) if (row.thread_root_id) sending.receiveMessage(row, channelId, { fromHistory: true })
    return roots
  }

  /**
   * A page is the truth for the seqs it spans (up to `ceiling` when it reaches
   * the newest message): listed messages in that range that it lacks were
   * deleted on the service. The cache's rows of the range become the page.
   */
  function reconcileRange(
    channelId: string,
    s: ChannelChatState,
    rows: readonly Message[],
    roots: readonly Message[],
    ceiling?: number,
  ): void {
    const sequenced = roots.filter(hasSeq)
    if (sequenced.length === 0) return
    const minSeq = Math.min(...sequenced.map((m) => m.seq))
    const maxSeqOfRange = Math.max(maxSeq(sequenced), ceiling ?? 0)
    const keep = new Set(roots.map((m) => m.id))
    const gone = s.messages.filter((m) => hasSeq(m) && m.seq >= minSeq && m.seq <= maxSeqOfRange && !keep.has(m.id))
    if (gone.length > 0) {
      let reload = false
      for (const m of gone) reload = deletion.applyDeleted(m.id, undefined, channelId, { skipCache: true }) || reload
      void dropCachedFileEntries(
        channelId,
        gone.map((m) => m.id),
      )
      if (reload) deletion.reloadChannelsInBackground()
    }
    if (rows.every((m) => lookup.inDiskWindow(s, m))) {
      void replaceCachedRange(channelId, minSeq, maxSeqOfRange, roots)
    }
  }

  // --- cache ----------------------------------------------------------------------

  /** The cached latest page, once per channel state, when the channel shows nothing yet; whether rows came. */
  async function hydrateChannel(channelId: string = ctx.activeChannelId()): Promise<boolean> {
    const s = lookup.ensureChannel(channelId)
    if (s.hydrated) return false
    s.hydrated = true
    if (s.messages.length > 0) return false
    const page = await readCachedChannel(channelId)
    if (!lookup.isCurrent(channelId, s) || page.messages.length === 0) return false
    s.cachedState = page.state
    prependHistory(page.messages, page.state?.hasMoreHistory ?? true, channelId)
    return true
  }

  /** Puts older messages in front: in one step when they form an older run, else one by one. */
  function prependHistory(
    messages: readonly Message[],
    hasMore: boolean,
    channelId: string = ctx.activeChannelId(),
  ): void {
    const s = lookup.ensureChannel(channelId)
    const fresh = messages.filter((m) => indexOfMessage(s.messages, m.id, m.seq) < 0)
    if (isOlderRun(fresh, s.messages)) s.messages = fresh.concat(toRaw(s.messages))
    else for (const m of fresh) insertBySeq(s.messages, m)
    s.hasMoreHistory = hasMore
    lookup.raiseLastSeq(s, messages)
  }

  /** Merges service messages into the channel and caches the merged roots inside the disk window. */
  function mergeMessages(messages: readonly Message[], channelId: string = ctx.activeChannelId()): Message[] {
    const s = lookup.ensureChannel(channelId)
    const roots = mergeServiceRows(channelId, s, messages)
    const cacheable = roots.filter((m) => lookup.inDiskWindow(s, m))
    if (cacheable.length > 0) void cacheMessages(channelId, cacheable)
    return roots
  }

  // --- paging -----------------------------------------------------------------------

  /**
   * The newest page's lowest seq when the cached rows shown before it end below
   * it without touching it (not even the seq right under it), else null.
   */
  function detachedCachedRun(s: ChannelChatState, rows: readonly Message[]): number | null {
    const seqs = rows.filter((m) => hasSeq(m) && !m.thread_root_id).map((m) => m.seq!)
    if (seqs.length === 0) return null
    const pageFloor = Math.min(...seqs)
    const cachedTop = maxSeq(
      s.messages.filter((m) => hasSeq(m) && m.seq < pageFloor),
      -Infinity,
    )
    return cachedTop !== -Infinity && cachedTop < pageFloor - 1 ? pageFloor : null
  }

  /** The newest page on the first call, the next older page (from the cache or the service) after. */
  function loadHistory(channelId: string = ctx.activeChannelId()): Promise<void> {
    const teamId = ctx.teamId()
    if (!teamId || !channelId) return Promise.resolve()
    const s = lookup.ensureChannel(channelId)
    if (s.loadingHistory || (s.loaded && !s.hasMoreHistory)) return Promise.resolve()
    const run = fetchHistory(teamId, channelId, s).finally(() => historyLoads.delete(s))
    historyLoads.set(s, run)
    return run
  }

  async function fetchHistory(teamId: string, channelId: string, s: ChannelChatState): Promise<void> {
    s.loadingHistory = true
    s.error = null
    s.offlineFloor = false
    let older = false
    try {
      const hydratedNow = await hydrateChannel(channelId)
      if (!lookup.isCurrent(channelId, s)) return
      const oldest = firstSequenced(s.messages)
      older = s.loaded && oldest !== undefined

      if (older && isMessageCacheEnabled()) {
        const rows = await readCachedHistoryBefore(channelId, oldest!.seq)
        if (!lookup.isCurrent(channelId, s)) return
        if (rows.length > 0) {
          const cacheState = await readChannelCacheState(channelId)
          if (!lookup.isCurrent(channelId, s)) return
          const reachesOldest = cacheState !== null && rows[0].seq === cacheState.oldestSeq
          prependHistory(rows, reachesOldest ? cacheState.hasMoreHistory : true, channelId)
          return
        }
      }
      if (older && !isOnline()) {
        s.offlineFloor = true
        return
      }

      const lastSeqBefore = s.lastSeq
      const page = await getChannelMessages(teamId, channelId, {
        limit: HISTORY_PAGE_SIZE,
        beforeSeq: older ? oldest!.seq : undefined,
      })
      if (!lookup.isCurrent(channelId, s)) return
      const rows = page.messages.slice().reverse()

      if (older) {
        prependHistory(
          rows.filter((m) => !m.thread_root_id),
          page.has_more,
          channelId,
        )
        for (const reply of rows)
          if (reply.thread_root_id) sending.receiveMessage(reply, channelId, { fromHistory: true })
        if (rows.every((m) => lookup.inDiskWindow(s, m))) {
          void updateChannelCacheState(channelId, { hasMoreHistory: page.has_more })
          void cacheMessages(
            channelId,
            rows.filter((m) => !m.thread_root_id),
          )
        }
      } else {
        const detached = hydratedNow && page.has_more ? detachedCachedRun(s, rows) : null
        const roots = mergeServiceRows(channelId, s, rows)
        reconcileRange(channelId, s, rows, roots, rows.length < HISTORY_PAGE_SIZE ? lastSeqBefore : undefined)
        if (detached !== null) {
          // Messages lie between the cached run and the newest page: the run goes,
          // and scrolling up fetches everything below the page from the service.
          s.messages = s.messages.filter((m) => !(hasSeq(m) && m.seq < detached))
          void dropCachedBelow(channelId, detached)
          s.hasMoreHistory = true
        } else if (hydratedNow) {
          const cached = s.cachedState
          const first = firstSequenced(s.messages)
          const olderCached = cached?.oldestSeq != null && first !== undefined && cached.oldestSeq < first.seq
          s.hasMoreHistory = olderCached || (cached?.hasMoreHistory ?? true)
        } else {
          s.hasMoreHistory = page.has_more
        }
      }
      s.loaded = true
    } catch (e) {
      if (isNetworkError(e) && s.messages.length > 0) {
        s.loaded = true
        if (older) s.offlineFloor = true
        return
      }
      s.error = loadErrorText(e)
      console.warn('[chat] history load failed', { channelId, error: getErrorMessage(e) })
      throw e
    } finally {
      s.loadingHistory = false
    }
  }

  // --- jumps and gaps -------------------------------------------------------------

  /** Brings a message into the loaded list, loading its context when it is far back. */
  async function revealMessage(
    messageId: string,
    options: { channelId?: string; signal?: AbortSignal } = {},
  ): Promise<RevealResult> {
    const teamId = ctx.teamId()
    const channelId = options.channelId ?? ctx.activeChannelId()
    if (!teamId || !channelId) return 'cancelled'
    const s = lookup.ensureChannel(channelId)
    if (isListed(s, messageId)) return 'found'
    const cancelled = () => options.signal?.aborted === true || !lookup.isCurrent(channelId, s)

    // A page under way (opening the channel starts one) may hold the message,
    // and would land on top of the context loaded meanwhile.
    const under = historyLoads.get(s)
    if (under) {
      await under.catch(() => undefined)
      if (cancelled()) return 'cancelled'
      if (isListed(s, messageId)) return 'found'
    }
    if (!s.loaded) {
      try {
        await loadHistory(channelId)
      } catch {
        return 'error'
      }
      if (cancelled()) return 'cancelled'
      if (isListed(s, messageId)) return 'found'
    }
    if (!isOnline()) return 'offline'

    let context
    try {
      context = await getMessageContext(teamId, channelId, messageId, { limit: CONTEXT_LIMIT })
    } catch (e) {
      if (isNetworkError(e)) return 'offline'
      if (getErrorStatus(e) === 404) {
        deletion.applyDeleted(messageId, undefined, channelId)
        return 'exhausted'
      }
      console.warn('[chat] context load failed', { channelId, messageId, error: getErrorMessage(e) })
      return 'error'
    }
    if (cancelled()) return 'cancelled'
    if (isListed(s, messageId)) return 'found'
    // Its surroundings are the channel's messages around the reply, not its thread.
    const root = context.message.thread_root_id
    if (root) return { threadRootId: root }

    if (s.gap) {
      // A new jump abandons the part below the old gap.
      const edge = s.gap.afterSeq
      s.messages = s.messages.filter((m) => !(hasSeq(m) && m.seq <= edge))
      s.gap = null
    }
    const noted = firstSequenced(s.messages)?.seq
    const rows = [...context.before, context.message, ...context.after]
    mergeServiceRows(channelId, s, rows)
    s.hasMoreHistory = context.has_more_before
    s.offlineFloor = false
    const newest = maxSeq(rows, -Infinity)
    if (noted !== undefined && newest < noted) {
      s.gap = { afterSeq: newest, beforeSeq: noted }
      s.gapError = null
      s.diskFloor = s.diskFloor === null ? noted : Math.min(s.diskFloor, noted)
    }
    return isListed(s, messageId) ? 'found' : 'exhausted'
  }

  /** Fills the channel's gap from below, a page of 50 at a time. */
  async function loadGap(channelId: string = ctx.activeChannelId(), { retry = false }: { retry?: boolean } = {}) {
    const teamId = ctx.teamId()
    if (!teamId || !channelId) return
    const s = state.channels.get(channelId)
    if (!s) return
    if (retry) s.gapError = null
    const gap = s.gap
    if (!gap || s.loadingGap || s.gapError) return
    if (!isOnline()) {
      s.gapError = OFFLINE_ERROR_KEY
      return
    }
    s.loadingGap = true
    try {
      const page = await getChannelMessages(teamId, channelId, {
        afterSeq: gap.afterSeq,
        beforeSeq: gap.beforeSeq,
        order: 'asc',
        limit: HISTORY_PAGE_SIZE,
      })
      if (!lookup.isCurrent(channelId, s) || s.gap !== gap) return
      mergeServiceRows(channelId, s, page.messages)
      const edge = maxSeq(page.messages, gap.afterSeq)
      s.gap = !page.has_more || edge === gap.afterSeq ? null : { afterSeq: edge, beforeSeq: gap.beforeSeq }
    } catch (e) {
      console.warn('[chat] gap fill failed', { channelId, error: getErrorMessage(e) })
      s.gapError = loadErrorText(e)
    } finally {
      s.loadingGap = false
    }
  }

  return {
    mergeServiceRows,
    reconcileRange,
    hydrateChannel,
    prependHistory,
    mergeMessages,
    loadHistory,
    revealMessage,
    loadGap,
  }
}

export type History = ReturnType<typeof useHistory>
