// Channel states and the lookups over them, shared by every module of the store.
import { scheduleCacheWrite } from '../../data/cache/messages'
import type { Message } from '../../types/message'
import type { ChatScope } from './context'
import { hasSeq, maxSeq } from './ordering'
import { newChannelState, newThreadState, type ChannelChatState, type ThreadState } from './state'

export interface Located {
  channelId: string
  state: ChannelChatState
  message: Message
  /** The thread whose reply list holds the message, when it is a loaded reply. */
  thread?: ThreadState
}

export function useLookup({ state, ctx }: ChatScope) {
  /** The channel's state, created empty on first use. */
  function ensureChannel(channelId: string): ChannelChatState {
    let s = state.channels.get(channelId)
    if (!s) {
      state.channels.set(channelId, newChannelState())
      s = state.channels.get(channelId)!
    }
    return s
  }

  /** Whether the channel's state is still the object a load started with. */
  function isCurrent(channelId: string, s: ChannelChatState): boolean {
    return state.channels.get(channelId) === s
  }

  function countedFor(channelId: string): Set<string> {
    let set = state.countedReplies.get(channelId)
    if (!set) {
      set = new Set()
      state.countedReplies.set(channelId, set)
    }
    return set
  }

  function locateIn(channelId: string, s: ChannelChatState, id: string): Located | null {
    const m = s.messages.find((x) => x.id === id)
    if (m) return { channelId, state: s, message: m }
    for (const thread of s.threads.values()) {
      if (thread.root?.id === id) return { channelId, state: s, message: thread.root }
      const reply = thread.replies.find((x) => x.id === id)
      if (reply) return { channelId, state: s, message: reply, thread }
    }
    return null
  }

  /** The first hit over the channel states in creation order: list, then each thread's root and replies. */
  function locate(id: string): Located | null {
    for (const [channelId, s] of state.channels) {
      const hit = locateIn(channelId, s, id)
      if (hit) return hit
    }
    return null
  }

  function findMessage(id: string): Message | null {
    return locate(id)?.message ?? null
  }

  function channelIdFor(id: string): string {
    const hit = locate(id)
    if (!hit) return ctx.activeChannelId()
    return hit.message.channel_id || hit.channelId
  }

  function threadFor(rootId: string, s?: ChannelChatState): ThreadState {
    const owner = s ?? ensureChannel(ctx.activeChannelId())
    let thread = owner.threads.get(rootId)
    if (!thread) {
      owner.threads.set(rootId, newThreadState())
      thread = owner.threads.get(rootId)!
    }
    return thread
  }

  function hasLoaded(channelId: string): boolean {
    return state.channels.get(channelId)?.loaded === true
  }

  /** Every copy of a message in a channel state: the list entry and the thread roots. */
  function copiesOf(s: ChannelChatState, id: string): Message[] {
    const out = s.messages.filter((m) => m.id === id)
    for (const thread of s.threads.values()) if (thread.root?.id === id) out.push(thread.root)
    return out
  }

  /** Whether the channel's cache may hold this message: no floor, no seq, or at or above the floor. */
  function inDiskWindow(s: ChannelChatState, m: Message): boolean {
    return s.diskFloor === null || !hasSeq(m) || m.seq >= s.diskFloor
  }

  /** Hands a root message inside the disk window to the cache's debounced writer. */
  function writeLater(channelId: string, s: ChannelChatState, m: Message): void {
    if (!m.thread_root_id && inDiskWindow(s, m)) scheduleCacheWrite(channelId, m)
  }

  /** Raises the channel's `lastSeq` over the messages' seqs. */
  function raiseLastSeq(s: ChannelChatState, messages: readonly Message[]): void {
    s.lastSeq = maxSeq(messages, s.lastSeq)
  }

  return {
    ensureChannel,
    raiseLastSeq,
    isCurrent,
    countedFor,
    locate,
    findMessage,
    channelIdFor,
    threadFor,
    hasLoaded,
    copiesOf,
    inDiskWindow,
    writeLater,
  }
}

export type Lookup = ReturnType<typeof useLookup>
