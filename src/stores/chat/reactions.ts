// Reactions and pins of loaded messages. A reaction changes at once and is put
// back exactly when the service refuses it; pins change only when the service
// reports the channel's new pin list.
import {
  deleteMessagePin,
  deleteMessageReaction,
  getChannelPins,
  putMessagePin,
  putMessageReaction,
} from '../../api/messages'
import { rememberRecentEmoji } from '../../services/recentEmojis'
import type { Message, MessagePin, Reaction, ReactionUser } from '../../types/message'
import { sortReactions } from '../../utils/text/mentions'
import type { ChatScope } from './context'
import type { Lookup } from './lookup'
import type { ChannelChatState } from './state'

/** How many reacting people a group lists after a local change. */
const SHOWN_REACTION_USERS = 3

function copyReactions(list: Message['reactions']): Message['reactions'] {
  if (!list) return list
  return list.map((r) => ({ ...r, ...(r.users ? { users: r.users.map((u) => ({ ...u })) } : {}) }))
}

/** Every loaded copy of a message in a channel state: the list, thread roots and replies, the pinned list. */
export function everyCopy(s: ChannelChatState, id: string): Message[] {
  const out: Message[] = []
  const add = (m: Message | undefined) => {
    if (m && m.id === id && !out.includes(m)) out.push(m)
  }
  for (const m of s.messages) add(m)
  for (const thread of s.threads.values()) {
    add(thread.root)
    for (const r of thread.replies) add(r)
  }
  for (const m of s.pinned) add(m)
  return out
}

export function useReactions({ state, ctx }: ChatScope, lookup: Lookup) {
  const userId = () => ctx.user()?.id ?? ''

  function myReaction(messageId: string): string | undefined {
    return lookup.findMessage(messageId)?.reactions?.find((r) => r.reacted)?.emoji
  }

  /** The groups after the user chose `emoji`: at most one reaction per user and message. */
  function regroup(present: readonly Reaction[], emoji: string, removing: boolean): Reaction[] {
    const me = ctx.user()
    const id = me?.id ?? ''
    const groups: Reaction[] = []
    for (const r of present) {
      const g: Reaction = { ...r, reacted: false, ...(r.users ? { users: [...r.users] } : {}) }
      if (r.reacted) {
        g.count -= 1
        if (g.users) g.users = g.users.filter((u) => u.id !== id)
      }
      if (g.count > 0) groups.push(g)
    }
    if (!removing) {
      const self: ReactionUser = { id, name: me?.display_name ?? '', avatar_url: me?.avatar_url ?? null }
      const g = groups.find((r) => r.emoji === emoji)
      if (g) {
        g.count += 1
        g.reacted = true
        if (g.users) g.users = [...g.users, self].slice(0, SHOWN_REACTION_USERS)
      } else {
        groups.push({ emoji, count: 1, reacted: true, users: [self] })
      }
    }
    return sortReactions(groups)
  }

  async function setReaction(messageId: string, emoji: string): Promise<void> {
    const teamId = ctx.teamId()
    const m = lookup.findMessage(messageId)
    if (!teamId || !m || m.status === 'pending') return
    const channelId = m.channel_id || lookup.channelIdFor(messageId)
    const kept = copyReactions(m.reactions)
    const hadReactions = 'reactions' in m
    const removing = myReaction(messageId) === emoji
    m.reactions = regroup(m.reactions ?? [], emoji, removing)
    try {
      if (removing) await deleteMessageReaction(teamId, channelId, messageId)
      else await putMessageReaction(teamId, channelId, messageId, emoji)
    } catch (e) {
      const again = lookup.findMessage(messageId)
      if (again) {
        if (hadReactions) again.reactions = kept
        else delete again.reactions
      }
      throw e
    }
    if (!removing) rememberRecentEmoji(emoji)
  }

  /** The service's full list of groups after someone (maybe the user elsewhere) reacted. */
  function applyReactionsUpdate(
    messageId: string,
    reactions: readonly { emoji: string; count: number; users?: ReactionUser[] }[],
    actorId: string,
    actorEmoji: string | null | undefined,
    channelId: string,
  ): void {
    const s = state.channels.get(channelId)
    if (!s) return
    const byUser = actorId !== '' && actorId === userId()
    for (const copy of everyCopy(s, messageId)) {
      const mine = byUser ? actorEmoji || undefined : copy.reactions?.find((r) => r.reacted)?.emoji
      copy.reactions = sortReactions(
        reactions.map((r) => ({
          emoji: r.emoji,
          count: r.count,
          ...(r.users ? { users: r.users } : {}),
          reacted: r.emoji === mine,
        })),
      )
      lookup.writeLater(channelId, s, copy)
    }
  }

  // --- pins ------------------------------------------------------------------------

  async function setPinned(messageId: string, pinned: boolean): Promise<void> {
    const teamId = ctx.teamId()
    const m = lookup.findMessage(messageId)
    if (!teamId || !m || m.status === 'pending') return
    const channelId = m.channel_id || lookup.channelIdFor(messageId)
    if (pinned) await putMessagePin(teamId, channelId, messageId)
    else await deleteMessagePin(teamId, channelId, messageId)
  }

  function pinnedIn(channelId: string = ctx.activeChannelId()): Message[] {
    return state.channels.get(channelId)?.pinned ?? []
  }

  async function loadPinned(channelId: string = ctx.activeChannelId()): Promise<void> {
    const teamId = ctx.teamId()
    if (!teamId || !channelId) return
    const s = lookup.ensureChannel(channelId)
    const reply = await getChannelPins(teamId, channelId)
    // A reset of the channel meanwhile made this answer stale.
    if (!lookup.isCurrent(channelId, s)) return
    const list = Array.isArray(reply?.messages) ? reply.messages : []
    s.pinned = list.map((m) => ({ ...m, status: 'sent' as const }))
  }

  function applyPinned(channelId: string, pins: readonly MessagePin[]): void {
    const s = state.channels.get(channelId)
    if (!s) return
    const byId = new Map(pins.map((p) => [p.message_id, p]))
    const visit = (m: Message | undefined) => {
      if (!m) return
      const pin = byId.get(m.id)
      const next = pin ? (pin.pinned_at ?? null) : null
      if ((m.pinned_at ?? null) === next) return
      m.pinned_at = next
      m.pinned_by = pin ? (pin.pinned_by ?? null) : null
      lookup.writeLater(channelId, s, m)
    }
    s.messages.forEach(visit)
    for (const thread of s.threads.values()) {
      visit(thread.root)
      thread.replies.forEach(visit)
    }
    s.pinned.forEach(visit)

    const next: Message[] = []
    for (const pin of pins) {
      // The list and the threads first, then the present pinned list.
      const loaded = everyCopy(s, pin.message_id)[0]
      if (!loaded) {
        loadPinned(channelId).catch(() => {})
        return
      }
      loaded.pinned_at = pin.pinned_at ?? null
      loaded.pinned_by = pin.pinned_by ?? null
      next.push(loaded)
    }
    s.pinned = next
  }

  return { myReaction, setReaction, applyReactionsUpdate, setPinned, pinnedIn, loadPinned, applyPinned }
}

export type Reactions = ReturnType<typeof useReactions>
