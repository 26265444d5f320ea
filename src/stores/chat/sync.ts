// The missed-message sync of every app refresh: each open channel is brought up
// to date from its last known seq, and each loaded thread is reloaded.
import { getChannelMessages } from '../../api/messages'
import { getErrorMessage, getErrorStatus } from '../../services/errors'
import type { ChatScope } from './context'
import type { Deletion } from './deletion'
import type { History } from './history'
import type { Lookup } from './lookup'
import { hasSeq } from './ordering'
import type { ChannelChatState } from './state'
import type { Threads } from './threads'

/** Seqs re-read below the last known one, so that deletions there are noticed too. */
export const SYNC_OVERLAP_SEQS = 100
export const SYNC_PAGE_SIZE = 100
export const SYNC_MAX_PAGES = 10

export function useSync(
  { state, ctx }: ChatScope,
  lookup: Lookup,
  history: History,
  threads: Threads,
  deletion: Deletion,
) {
  /** Pages newest first from the starting point down until everything after `lastSeq` is covered. */
  async function syncChannel(teamId: string, channelId: string, s: ChannelChatState): Promise<void> {
    const from = s.lastSeq
    const start = s.gap ? from : Math.max(0, from - SYNC_OVERLAP_SEQS)
    let beforeSeq: number | undefined
    for (let n = 0; n < SYNC_MAX_PAGES; n++) {
      const page = await getChannelMessages(
        teamId,
        channelId,
        n === 0 ? { afterSeq: start, limit: SYNC_PAGE_SIZE } : { beforeSeq, limit: SYNC_PAGE_SIZE },
      )
      if (!lookup.isCurrent(channelId, s) || page.messages.length === 0) return
      const rows = page.messages.slice().reverse()
      const roots = history.mergeServiceRows(channelId, s, rows)
      history.reconcileRange(channelId, s, rows, roots, n === 0 && rows.length < SYNC_PAGE_SIZE ? from : undefined)
      const seqs = rows.filter(hasSeq).map((m) => m.seq)
      if (seqs.length === 0) return
      beforeSeq = Math.min(...seqs)
      if (beforeSeq <= from + 1) return
    }
    console.warn('[chat] gave up closing the history gap', { channelId, fromSeq: from })
  }

  async function resyncThreads(channelId: string, s: ChannelChatState): Promise<void> {
    for (const [rootId, thread] of [...s.threads]) {
      if (!thread.loaded) continue
      try {
        await threads.loadThread(rootId, { force: true, channelId })
      } catch (e) {
        if (getErrorStatus(e) === 404) deletion.applyDeleted(rootId, undefined, channelId)
        else console.warn('[chat] failed to resync thread', rootId, getErrorMessage(e))
      }
    }
  }

  async function runSync(): Promise<void> {
    const teamId = ctx.teamId()
    if (!teamId) return
    for (const [channelId, s] of [...state.channels]) {
      if (!lookup.isCurrent(channelId, s)) continue
      s.offlineFloor = false
      s.gapError = null
      if (s.lastSeq === 0) continue
      try {
        await syncChannel(teamId, channelId, s)
      } catch (e) {
        console.warn('[chat] failed to sync missed messages', { channelId, error: getErrorMessage(e) })
      }
      if (lookup.isCurrent(channelId, s)) await resyncThreads(channelId, s)
    }
  }

  /** Single flight: a call while a sync runs gets the running sync's promise. */
  function syncMissedMessages(): Promise<void> {
    if (state.runningSync) return state.runningSync
    const run = runSync().finally(() => {
      if (state.runningSync === run) state.runningSync = null
    })
    state.runningSync = run
    return run
  }

  return { syncMissedMessages }
}
