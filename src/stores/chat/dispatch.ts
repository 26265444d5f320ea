// The chat family of socket frames: new messages with the unread bookkeeping and
// the decision whether and how to notify, delivery errors of the user's sends,
// read receipts, link previews, call updates, reactions (and whether to tell the
// author), pins, deletions, cleared histories, translations and member changes.
import { markCachedSenderInactive, renameCachedSender, setCachedSenderAvatar } from '../../data/cache/messages'
import {
  notifyNewMessage,
  notifyReaction,
  type MessageNotice,
  type NoticeMessage,
} from '../../services/desktopNotifications'
import { areNotificationsEnabled } from '../../services/displayPreferences'
import { isActivelyViewing, isAppForeground, isDesktopInBackground } from '../../services/lifecycle'
import { useMessageAlert } from '../../services/messageAlert'
import { onSocketMessage, type SocketMessage } from '../../services/socket'
import type { Call } from '../../types/call'
import {
  isSystemMessage,
  type LinkPreview,
  type Message,
  type MessagePin,
  type ReactionUser,
} from '../../types/message'
import type { TeamRole } from '../../types/team'
import { isUserMentioned } from '../../utils/text/mentions'
import type { ChatScope } from './context'
import type { Deletion } from './deletion'
import { isLocalMessageId } from './localId'
import type { Lookup } from './lookup'
import type { ChatPeers } from './peers'
import type { Reactions } from './reactions'
import { everyCopy, matching } from './scan'
import type { Sending } from './sending'
import type { ChannelChatState } from './state'
import type { Translation } from './translation'

export const REACTION_NOTIFY_DEDUP_MS = 300_000
/** How many `new_message` ids are remembered to recognise a frame that comes twice. */
export const SEEN_MESSAGE_IDS = 5000

type Payload = Record<string, unknown>

const text = (v: unknown): string => (typeof v === 'string' ? v : '')
const optionalText = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined)
const idText = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

const isRecord = (v: unknown): v is Payload => v !== null && typeof v === 'object' && !Array.isArray(v)

interface ReactionGroup {
  emoji: string
  count: number
  users?: ReactionUser[]
}

/** The usable groups of a reactions frame: a broken entry is skipped, never half applied. */
function reactionGroupsOf(value: unknown): ReactionGroup[] {
  if (!Array.isArray(value)) return []
  const groups: ReactionGroup[] = []
  for (const r of value) {
    if (!isRecord(r) || typeof r.emoji !== 'string' || typeof r.count !== 'number' || !Number.isFinite(r.count)) {
      continue
    }
    const users = Array.isArray(r.users) ? (r.users.filter(isRecord) as unknown as ReactionUser[]) : undefined
    groups.push({ emoji: r.emoji, count: r.count, ...(users ? { users } : {}) })
  }
  return groups
}

/** The usable pins of a pins frame. */
function pinsOf(value: unknown): MessagePin[] {
  if (!Array.isArray(value)) return []
  return value.filter((p) => isRecord(p) && typeof p.message_id === 'string') as MessagePin[]
}

function payloadOf(frame: SocketMessage): Payload {
  const p = (frame as { payload?: unknown }).payload
  return p !== null && typeof p === 'object' && !Array.isArray(p) ? (p as Payload) : {}
}

export interface DispatchDeps {
  sending: Sending
  deletion: Deletion
  reactions: Reactions
  translation: Translation
  resetMessages(channelId: string): void
}

export function useDispatch({ state, ctx }: ChatScope, lookup: Lookup, peers: ChatPeers, deps: DispatchDeps) {
  const userId = () => ctx.user()?.id ?? ''

  /** The loaded messages of every channel state (or one) that pass `test`, with their channel. */
  function* loaded(
    test: (m: Message) => boolean,
    only?: ChannelChatState,
  ): Generator<[string, ChannelChatState, Message]> {
    for (const [channelId, s] of state.channels) {
      if (only && s !== only) continue
      for (const m of matching(s, test)) yield [channelId, s, m]
    }
  }

  function statesFor(channelId: string): [string, ChannelChatState][] {
    if (!channelId) return [...state.channels]
    const s = state.channels.get(channelId)
    return s ? [[channelId, s]] : []
  }

  // --- the small appliers ----------------------------------------------------------

  function applyReadReceipt(messageId: string, readerId: string, channelId: string): void {
    if (!messageId || !readerId) return
    for (const [id, s] of statesFor(channelId)) {
      for (const copy of everyCopy(s, messageId)) {
        if (copy.read_by?.includes(readerId)) continue
        copy.read_by = [...(copy.read_by ?? []), readerId]
        lookup.writeLater(id, s, copy)
      }
    }
  }

  function applyLinkPreview(url: string, preview: LinkPreview, channelId: string): void {
    const s = state.channels.get(channelId)
    if (!s || !url) return
    for (const [, , m] of loaded((x) => x.link_url === url, s)) {
      m.link_preview = preview
      lookup.writeLater(channelId, s, m)
    }
  }

  function applyCallUpdate(call: Call, channelId: string): void {
    const s = state.channels.get(channelId)
    if (s && call?.id) {
      for (const [, , m] of loaded((x) => x.call?.id === call.id, s)) {
        m.call = call
        lookup.writeLater(channelId, s, m)
      }
    }
    if (call?.id) peers.noteCallUpdate(channelId, call)
  }

  // --- members ------------------------------------------------------------------------

  function forEachSentBy(senderId: string, change: (m: Message, channelId: string, s: ChannelChatState) => void) {
    for (const [channelId, s, m] of loaded((x) => x.sender_id === senderId)) change(m, channelId, s)
  }

  function applyMemberUpdate(p: Payload): void {
    const user = text(p.user_id)
    const name = text(p.display_name)
    const action = p.action
    const me = userId()
    if (action === 'removed' && user) {
      if (user === me) {
        const teamId = ctx.teamId()
        if (teamId) peers.leaveTeam(teamId).catch((e) => console.error('[chat] leaving the team failed', e))
        return
      }
      peers.removeMember(user)
      peers.markPeerRemoved(user)
      void markCachedSenderInactive(user)
      forEachSentBy(user, (m) => (m.sender_is_active = false))
      return
    }
    if (action === 'role_changed' && user) {
      const role = text(p.role)
      if (!role) return
      peers.setMemberRole(user, role as TeamRole)
      if (user === me) peers.setCurrentRole(role as TeamRole)
      return
    }
    if (action === 'avatar_changed' && user) {
      const url = typeof p.avatar_url === 'string' ? p.avatar_url : null
      void setCachedSenderAvatar(user, url)
      forEachSentBy(user, (m) => (m.sender_avatar_url = url))
      peers.setMemberAvatar(user, url)
      peers.setPeerAvatar(user, url)
      if (user === me) peers.setOwnAvatar(url)
      return
    }
    if (!user || !name) return
    void renameCachedSender(user, name)
    const concerns = (m: Message) => m.sender_id === user || (isSystemMessage(m) && m.event_user_id === user)
    for (const [, , m] of loaded(concerns)) {
      if (m.sender_id === user && m.sender_name !== name) m.sender_name = name
      if (isSystemMessage(m) && m.event_user_id === user) m.event_user_name = name
    }
  }

  // --- new messages -------------------------------------------------------------------

  /** Whether a `new_message` frame already brought this message (the service may send one twice). */
  function seenBefore(message: Message): boolean {
    return !!message.id && state.seenMessageIds.has(message.id)
  }

  function remember(id: string): void {
    if (!id) return
    state.seenMessageIds.add(id)
    if (state.seenMessageIds.size > SEEN_MESSAGE_IDS) {
      const oldest = state.seenMessageIds.values().next().value
      if (oldest !== undefined) state.seenMessageIds.delete(oldest)
    }
  }

  function onNewMessage(message: Message, channelId: string): void {
    const repeat = seenBefore(message)
    deps.sending.receiveMessage(message, channelId)
    remember(message.id)
    if (repeat) return
    decideMessageNotice(message, channelId)
  }

  function decideMessageNotice(message: Message, channelId: string): void {
    const me = userId()
    if (typeof message.seq === 'number') peers.noteMessage(channelId, message.seq)
    const mentioned = isUserMentioned(message.mentions, me)
    const own = !!message.sender_id && message.sender_id === me
    if (!own && mentioned) peers.noteMention(channelId)
    peers.noteLastMessage(channelId, message)

    const viewing = isActivelyViewing() && channelId === state.viewingChannelId.value
    if (own || viewing) peers.markChannelRead(channelId)
    if (own) return
    if (viewing && !message.thread_root_id) return

    const desktopBackground = isDesktopInBackground()
    if (!isAppForeground() && !desktopBackground) return
    if (isSystemMessage(message)) return
    if (!desktopBackground && message.thread_root_id && message.thread_root_id === state.viewingThreadId.value) return

    const channel = ctx.channelById(channelId)
    const level = channel?.notify_level || 'all'
    if (level === 'none' || (level === 'mentions' && !mentioned)) return
    if (!areNotificationsEnabled()) return

    const notice: MessageNotice = {
      channelId,
      channelName: channel?.name ?? '',
      senderName: message.sender_name ?? '',
      message: message as unknown as NoticeMessage,
      threadRootId: message.thread_root_id ?? '',
      isMention: mentioned,
    }
    if (desktopBackground) void notifyNewMessage(notice)
    else useMessageAlert().showMessageAlert(notice)
  }

  // --- reactions ----------------------------------------------------------------------

  function decideReactionNotice(p: Payload, channelId: string, messageId: string): void {
    const emoji = text(p.actor_emoji)
    const actorId = idText(p.actor_id)
    const me = userId()
    if (!emoji || !me || actorId === me || !isDesktopInBackground()) return
    const s = state.channels.get(channelId)
    const message = s ? everyCopy(s, messageId)[0] : undefined
    const author = text(p.message_author_id) || message?.sender_id || ''
    if (!author || author !== me) return
    const channel = ctx.channelById(channelId)
    if (channel?.kind === 'announcement') return
    if ((channel?.notify_level || 'all') !== 'all') return
    if (!areNotificationsEnabled()) return

    const now = Date.now()
    for (const [key, at] of state.reactionNotices) {
      if (now - at >= REACTION_NOTIFY_DEDUP_MS) state.reactionNotices.delete(key)
    }
    const key = `${messageId}:${actorId}`
    if (state.reactionNotices.has(key)) return
    state.reactionNotices.set(key, now)

    const actorName =
      text(p.actor_name) ||
      peers.member(actorId)?.display_name ||
      reactionGroupsOf(p.reactions)
        .flatMap((r) => r.users ?? [])
        .find((u) => u.id === actorId)?.name ||
      ''
    void notifyReaction({
      channelId,
      messageId,
      threadRootId: text(p.thread_root_id) || message?.thread_root_id || undefined,
      channelName: channel?.name ?? '',
      actorName,
      emoji,
      message: (message ?? null) as NoticeMessage | null,
    })
  }

  // --- the dispatch table -------------------------------------------------------------

  function handleFrame(frame: SocketMessage, socketTeamId?: string): void {
    // Frames name no team: one still arriving from the socket of a team the user
    // left or switched away from must not touch the new team's state.
    if (socketTeamId !== undefined && socketTeamId !== ctx.teamId()) return
    const p = payloadOf(frame)
    switch (frame.type) {
      case 'error': {
        // Only this client's own pending sends can fail; an id of a stored
        // message must not turn it "failed" (a retry would send it again).
        const tempId = p.temp_id
        if (typeof tempId === 'string' && tempId !== '' && isLocalMessageId(tempId)) deps.sending.markFailed(tempId)
        return
      }
      case 'member_update':
        applyMemberUpdate(p)
        return
    }
    const channelId = p.channel_id
    if (typeof channelId !== 'string' || channelId === '') return
    switch (frame.type) {
      case 'new_message':
        onNewMessage(p as unknown as Message, channelId)
        return
      case 'read_receipt': {
        const messageId = idText(p.message_id)
        const readerId = idText(p.user_id)
        applyReadReceipt(messageId, readerId, channelId)
        peers.noteLastMessageRead(channelId, messageId, readerId)
        return
      }
      case 'link_preview':
        if (p.preview && typeof p.preview === 'object')
          applyLinkPreview(text(p.url), p.preview as LinkPreview, channelId)
        return
      case 'call_updated':
        if (p.call && typeof p.call === 'object') applyCallUpdate(p.call as Call, channelId)
        return
      case 'translation_ready':
        deps.translation.applyTranslationReady({
          message_id: idText(p.message_id),
          target_lang: idText(p.target_lang),
          status: idText(p.status),
          translation: optionalText(p.translation),
          source_lang: optionalText(p.source_lang),
        })
        return
      case 'transcript_ready':
        deps.translation.applyTranscriptReady({
          message_id: idText(p.message_id),
          status: idText(p.status),
          transcript: optionalText(p.transcript),
          source_lang: optionalText(p.source_lang),
        })
        return
      case 'message_reactions': {
        const messageId = idText(p.message_id)
        const groups = reactionGroupsOf(p.reactions)
        const emoji = typeof p.actor_emoji === 'string' ? p.actor_emoji : null
        if (!messageId) return
        deps.reactions.applyReactionsUpdate(messageId, groups, idText(p.actor_id), emoji, channelId)
        decideReactionNotice(p, channelId, messageId)
        return
      }
      case 'message_pinned':
        deps.reactions.applyPinned(channelId, pinsOf(p.pinned))
        return
      case 'message_deleted': {
        const messageId = idText(p.message_id)
        const root = optionalText(p.thread_root_id)
        if (messageId) deps.deletion.applyDeleted(messageId, root || undefined, channelId)
        return
      }
      case 'history_cleared':
        deps.resetMessages(channelId)
        deps.deletion.refreshChannelsAfterDelete(channelId)
        return
    }
  }

  /** Registers the store's frame listener; the root component subscribes once after start-up. */
  function subscribe(): () => void {
    return onSocketMessage((frame, teamId) => handleFrame(frame, teamId))
  }

  return { subscribe, handleFrame, applyReadReceipt, applyLinkPreview, applyCallUpdate }
}
