// How much of the conversations the user has left stays in memory. A session
// that reads through many conversations would otherwise keep every message it
// ever loaded: the open conversation and the few left most recently stay whole
// (going back to them shows them as they were), the others are cut down to their
// newest page, and scrolling up in them loads the older pages again from the
// message cache or the service.
//
// A conversation left is also rewritten as fresh copies of its messages. While
// it was on screen its objects gathered the reactivity system's bookkeeping (a
// map of dependencies for every object read, one entry per field, which outlives
// the components that read them) and the list's derived caches; made while
// scrolling, among the garbage of the rows drawn, they kept far more of the
// engine's heap in use than their own size. The copies hold only the data.
import { toRaw } from 'vue'
import type { Message } from '../../types/message'
import type { ChatScope } from './context'
import { HISTORY_PAGE_SIZE } from './history'
import { hasSeq, upperBound } from './ordering'
import type { ChannelChatState } from './state'

/** Conversations left most recently that keep everything they loaded. */
export const LEFT_KEPT_WHOLE = 3

/** A copy of plain data (objects and arrays, recursively); anything else (files, blobs) is shared. */
export function plainCopy<T>(value: T): T {
  const raw = toRaw(value)
  if (Array.isArray(raw)) return raw.map(plainCopy) as T
  if (raw === null || typeof raw !== 'object' || Object.getPrototypeOf(raw) !== Object.prototype) return raw
  const copy: Record<string, unknown> = {}
  for (const key of Object.keys(raw)) copy[key] = plainCopy((raw as Record<string, unknown>)[key])
  return copy as T
}

/**
 * Replaces the sequenced messages of a conversation left (its list, its threads' roots and replies)
 * with fresh copies. Unsent ones stay the objects the send in flight changes.
 */
export function compact(s: ChannelChatState): void {
  const renew = (list: Message[]): Message[] => toRaw(list).map((m) => (hasSeq(m) ? plainCopy(m) : m))
  s.messages = renew(s.messages)
  for (const thread of s.threads.values()) {
    if (thread.loading) continue
    if (thread.root && hasSeq(thread.root)) thread.root = plainCopy(thread.root)
    thread.replies = renew(thread.replies)
  }
}

export function useRetention({ state }: ChatScope) {
  /** Conversations left, most recent last (the open one is never in it). */
  const left: string[] = []

  /** Cuts a state down to its newest page and drops its loaded threads. */
  function trim(s: ChannelChatState): void {
    const list = toRaw(s.messages)
    // The list is in seq order with the local (pending, failed) messages at its end: those always stay.
    let sequenced = 0
    while (sequenced < list.length && hasSeq(list[sequenced])) sequenced++
    // Nothing below a gap a jump left stays: the newest page lies above it.
    const from = Math.max(sequenced - HISTORY_PAGE_SIZE, s.gap ? upperBound(list, s.gap.afterSeq) : 0)
    const droppedThreads = [...s.threads].filter(([, t]) => !t.loading && t.replies.every(hasSeq))
    if (from > 0) {
      s.messages = list.slice(from)
      s.hasMoreHistory = true
      s.offlineFloor = false
      s.error = null
      s.gap = null
      s.gapError = null
      s.trimmed = true
    }
    // A thread is loaded again when opened; one with the user's unsent replies stays.
    for (const [rootId] of droppedThreads) s.threads.delete(rootId)
  }

  /** Called when the user moves from `from` to `to`: the left ones beyond the few kept whole are cut down. */
  function switched(from: string, to: string): void {
    const at = left.indexOf(to)
    if (at >= 0) left.splice(at, 1)
    if (from && from !== to && state.channels.has(from)) {
      const was = left.indexOf(from)
      if (was >= 0) left.splice(was, 1)
      left.push(from)
      const s = state.channels.get(from)
      if (s && !s.loadingHistory && !s.loadingGap) compact(s)
    }
    const beyond = left.splice(0, Math.max(0, left.length - LEFT_KEPT_WHOLE))
    for (const id of beyond.reverse()) {
      const s = state.channels.get(id)
      // One with a load under way is cut on a later switch.
      if (s && (s.loadingHistory || s.loadingGap)) left.unshift(id)
      else if (s) trim(s)
    }
  }

  /** Whether the conversation was cut down since its screen last asked (asking clears it). */
  function consumeTrimmed(channelId: string): boolean {
    const s = state.channels.get(channelId)
    if (!s?.trimmed) return false
    s.trimmed = false
    return true
  }

  /** Forgets a conversation (dropped or reset). */
  function forget(channelId?: string): void {
    if (channelId === undefined) left.length = 0
    else {
      const at = left.indexOf(channelId)
      if (at >= 0) left.splice(at, 1)
    }
  }

  return { switched, forget, consumeTrimmed }
}
