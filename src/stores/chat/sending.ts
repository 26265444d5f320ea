// Sending texts (in a channel, to a drafted direct conversation, in a thread),
// retry and discard, and applying the service's messages: reconciliation of an
// echo with its pending copy, thread reply counts, and the echo time-out.
import { toRaw } from 'vue'
import { sendSocketMessage } from '../../services/socket'
import type { ConnectionStatus, SocketMessage } from '../../services/socketTypes'
import type { Mention, Message } from '../../types/message'
import { buildReplyPreview } from '../../utils/text/previews'
import type { ChatScope } from './context'
import { playOutgoingMessageSound } from '@/services/sounds'
import { newLocalMessageId } from './localId'
import type { Lookup } from './lookup'
import { insertBySeq } from './ordering'
import { mergeIncomingMessage, revokeBlobUrls, type MergeResult } from './reconcile'

/** How long a sent message may wait for its echo, counted only while the socket is online. */
export const PENDING_ECHO_TIMEOUT_MS = 30_000
/** Delay before a confirmed send's upload progress entries go. */
export const UPLOAD_PROGRESS_LINGER_MS = 600

type WireMention = Pick<Mention, 'kind' | 'user_id' | 'card_id' | 'start_offset' | 'length'>

function wireMention(m: Mention): WireMention {
  return { kind: m.kind, user_id: m.user_id, card_id: m.card_id, start_offset: m.start_offset, length: m.length }
}

/** The local copy of a mention: labelled with the text inside its span after the trigger. */
function displayMention(content: string, m: Mention): Mention {
  return { ...m, display_name: content.slice(m.start_offset + 1, m.start_offset + m.length), is_active: true }
}

/**
 * The `send_message` frame of a text message. A thread reply names the replied
 * message without `quote`; a reply quoted in the channel carries `quote` true.
 * Sending and retrying build the frame from the message alike.
 */
export function textFrame(m: Message, channelId: string): SocketMessage {
  const payload: Record<string, unknown> = {
    channel_id: channelId,
    content: m.content ?? '',
    temp_id: m.id,
    mentions: (m.mentions ?? []).map(wireMention),
  }
  if (m.thread_root_id) {
    payload.reply_to_id = m.reply_to_id
  } else {
    if (m.reply_to_id) payload.reply_to_id = m.reply_to_id
    payload.quote = !!m.reply_to_id
  }
  return { type: 'send_message', payload }
}

/** A time stamp in milliseconds; NaN (which compares false with anything) when absent or unreadable. */
function timeOf(iso: string | null | undefined): number {
  return iso ? Date.parse(iso) : NaN
}

export function useSending({ state, ctx }: ChatScope, lookup: Lookup) {
  // --- the echo time-out --------------------------------------------------------

  function disarm(tempId: string): void {
    const timer = state.echoTimers.get(tempId)
    if (timer !== undefined) clearTimeout(timer)
    state.echoTimers.delete(tempId)
  }

  function arm(tempId: string): void {
    if (state.echoTimers.has(tempId)) return
    state.echoTimers.set(
      tempId,
      setTimeout(() => {
        state.echoTimers.delete(tempId)
        state.awaitingEcho.delete(tempId)
        const m = lookup.findMessage(tempId)
        if (m?.status === 'pending') {
          console.warn('[chat] no echo for a sent message, marking it failed')
          m.status = 'failed'
        }
      }, PENDING_ECHO_TIMEOUT_MS),
    )
  }

  /**
   * Sends the frame of a local message and waits for its echo. A frame put aside
   * while the socket is down waits in the send queue, which the socket replays on
   * its next open: it is not sent again from here. A frame the socket took may
   * have died with it, so such a frame still without its echo goes out again when
   * the socket is back (the service keeps one message per temporary id). A
   * message whose echo does not come within the time-out while online becomes
   * "failed". The file, album and voice sends send their frames this way too.
   */
  function sendAwaitingEcho(tempId: string, frame: SocketMessage): void {
    state.awaitingEcho.set(tempId, { frame, handed: sendSocketMessage(frame) })
    if (state.connection.value === 'online') arm(tempId)
  }

  function settle(tempId: string): void {
    state.awaitingEcho.delete(tempId)
    disarm(tempId)
  }

  function setConnection(status: ConnectionStatus): void {
    const was = state.connection.value
    state.connection.value = status
    if (status !== 'online') {
      // Frames wait in the send queue while the socket is down; only an open
      // socket that brings no echo means the service lost the send.
      for (const id of [...state.echoTimers.keys()]) disarm(id)
      return
    }
    if (was === 'online') return
    for (const [id, sent] of state.awaitingEcho) {
      if (sent.handed && lookup.findMessage(id)?.status === 'pending') sent.handed = sendSocketMessage(sent.frame)
      arm(id)
    }
  }

  // --- sending --------------------------------------------------------------------

  function newLocal(channelId: string, content: string, mentions: Mention[]): Message {
    const user = ctx.user()
    return {
      id: newLocalMessageId(),
      channel_id: channelId,
      sender_id: user?.id ?? '',
      sender_name: user?.display_name,
      content,
      mentions: mentions.map((m) => displayMention(content, m)),
      status: 'pending',
      created_at: new Date().toISOString(),
    }
  }

  function send(m: Message, channelId: string): void {
    sendAwaitingEcho(m.id, textFrame(m, channelId))
  }

  function sendToChannel(channelId: string, content: string, mentions: Mention[]): void {
    const m = newLocal(channelId, content, mentions)
    const target = state.replyTo.value
    if (target) {
      m.reply_to_id = target.id
      m.reply_to = buildReplyPreview(target)
      state.replyTo.value = null
    }
    insertBySeq(lookup.ensureChannel(channelId).messages, m)
    send(m, channelId)
  }

  async function sendText(content: string, mentions: Mention[] = []): Promise<void> {
    if (ctx.isDraftDirect()) {
      let channelId: string
      try {
        channelId = await ctx.ensureActiveChannel()
      } catch (e) {
        // The composer has already let go of the text: the caller keeps it and says why.
        console.warn('[chat] could not open the conversation', e)
        throw e
      }
      if (channelId) sendToChannel(channelId, content, mentions)
      return
    }
    const channelId = ctx.activeChannelId()
    if (channelId) sendToChannel(channelId, content, mentions)
  }

  function sendThreadReply(rootId: string, content: string, mentions: Mention[] = [], repliedId?: string): void {
    const held = state.threadReplyTo.value
    const target = held && held.thread_root_id === rootId ? held : null
    if (target) state.threadReplyTo.value = null
    const channelId = lookup.channelIdFor(rootId)
    if (!channelId) return
    const m = newLocal(channelId, content, mentions)
    m.reply_to_id = repliedId ?? target?.id ?? rootId
    if (target) m.reply_to = buildReplyPreview(target)
    m.thread_root_id = rootId
    insertBySeq(lookup.threadFor(rootId, lookup.ensureChannel(channelId)).replies, m)
    send(m, channelId)
  }

  function retry(tempId: string): void {
    const hit = lookup.locate(tempId)
    if (!hit) return
    const m = hit.message
    if (m.voice_url || m.file_url) return
    m.status = 'pending'
    send(m, m.channel_id || lookup.channelIdFor(tempId))
  }

  function markFailed(tempId: string): void {
    const m = lookup.findMessage(tempId)
    if (!m) return
    settle(tempId)
    m.status = 'failed'
  }

  function discardLocal(tempId: string): void {
    const hit = lookup.locate(tempId)
    if (!hit) return
    settle(tempId)
    revokeBlobUrls(hit.message)
    const drop = (list: Message[]) => {
      const i = list.findIndex((m) => m.id === tempId)
      if (i >= 0) list.splice(i, 1)
    }
    drop(hit.state.messages)
    for (const thread of hit.state.threads.values()) drop(thread.replies)
  }

  // --- receiving ------------------------------------------------------------------

  /** The last reply time of a root as the service last rendered it, before any count raised here. */
  function servedLastReply(root: Message): string | null {
    const raised = state.raisedRoots.get(toRaw(root))
    const now = root.last_reply_at ?? null
    return raised && raised.written === now ? raised.served : now
  }

  /**
   * Whether a root as the service last rendered it already counts this reply: its
   * last reply then was not older than this one. A root from the same page, or
   * one fetched or cached after the reply was written, does; a root loaded before
   * the reply arrived (far above a sync page, say) does not.
   */
  function rootKnowsReply(root: Message, reply: Message): boolean {
    return timeOf(servedLastReply(root)) >= timeOf(reply.created_at)
  }

  function raise(root: Message, reply: Message): void {
    const served = servedLastReply(root)
    root.reply_count = (root.reply_count ?? 0) + 1
    // History pages may bring an older reply after a newer one.
    if (!(timeOf(root.last_reply_at) >= timeOf(reply.created_at))) root.last_reply_at = reply.created_at
    state.raisedRoots.set(toRaw(root), { served, written: root.last_reply_at ?? null })
  }

  /**
   * Counts a thread reply once into every copy of its root; returns whether it was
   * new. A reply from a history page is added only to copies that do not count it
   * yet; either way it is noted as counted (a later deletion lowers the count, a
   * later event for it adds nothing).
   */
  function countReply(channelId: string, reply: Message, fromHistory = false): boolean {
    const counted = lookup.countedFor(channelId)
    if (counted.has(reply.id)) return false
    counted.add(reply.id)
    const s = lookup.ensureChannel(channelId)
    for (const root of lookup.copiesOf(s, reply.thread_root_id!)) {
      if (!fromHistory || !rootKnowsReply(root, reply)) raise(root, reply)
    }
    return true
  }

  /**
   * Applies a message from the service: a `new_message` event or a thread reply met
   * in a history page (a page of the missed-message sync included). A reply counts
   * once into its root however it arrives.
   */
  function receiveMessage(
    message: Message,
    channelId: string = message.channel_id || ctx.activeChannelId(),
    { fromHistory = false }: { fromHistory?: boolean } = {},
  ): MergeResult {
    const s = lookup.ensureChannel(channelId)
    let result: MergeResult
    let replacedId: string | undefined
    if (message.thread_root_id) {
      countReply(channelId, message, fromHistory)
      const thread = s.threads.get(message.thread_root_id)
      // A reply sent into a thread that was never loaded still finds its pending copy.
      const ownCopy = !!message.temp_id && !!thread?.replies.some((r) => r.id === message.temp_id)
      if (thread && (thread.loaded || ownCopy)) {
        const merged = mergeIncomingMessage(thread.replies, message)
        result = merged.result
        replacedId = merged.replacedId
      } else {
        result = 'duplicate'
      }
      lookup.raiseLastSeq(s, [message])
    } else {
      const merged = mergeIncomingMessage(s.messages, message)
      result = merged.result
      replacedId = merged.replacedId
      lookup.raiseLastSeq(s, [message])
      lookup.writeLater(channelId, s, merged.message ?? message)
    }
    if (replacedId) settle(replacedId)
    const tempId = message.temp_id
    if (result !== 'duplicate' && tempId) {
      setTimeout(() => {
        delete state.uploadProgress[tempId]
        delete state.uploadItemProgress[tempId]
      }, UPLOAD_PROGRESS_LINGER_MS)
    }
    if (result === 'replaced') playOutgoingMessageSound()
    return result
  }

  return {
    setConnection,
    sendAwaitingEcho,
    sendText,
    sendThreadReply,
    retry,
    markFailed,
    discardLocal,
    receiveMessage,
    countReply,
  }
}

export type Sending = ReturnType<typeof useSending>
