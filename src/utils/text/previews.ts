// One-line texts of messages: previews for replies, pins, lists and boards, the
// titles and bodies of notifications, and the lines of system messages and call
// records. Every text the user reads comes through a message key.
import type { Call } from '@/types/call'
import type { Message, ReplyPreview } from '@/types/message'
import { flattenCodeForPreview } from './codeSpans'
import { formatDuration } from './format'
import type { Translate } from './translate'
import { withoutBidiControls } from '@/utils/fileNames'

/** The fields a preview reads: those of a `ReplyPreview`, which a `Message` and a channel's last message share, and an album list. */
export type PreviewSource = Partial<
  Pick<
    ReplyPreview,
    'content' | 'voice_url' | 'file_url' | 'file_name' | 'file_mime_type' | 'file_thumbnail_url' | 'attachment_count'
  >
> & { attachments?: readonly unknown[] | null }

function mimeOf(m: PreviewSource | null | undefined): string {
  return (m?.file_mime_type ?? '').toLowerCase()
}

export function isImageMessage(m: PreviewSource | null | undefined): boolean {
  return mimeOf(m).startsWith('image/')
}

export function isVideoMessage(m: PreviewSource | null | undefined): boolean {
  return mimeOf(m).startsWith('video/')
}

export function isVoiceMessage(m: PreviewSource | null | undefined): boolean {
  return !!m?.voice_url
}

export function getMessageThumbnailUrl(m: PreviewSource | null | undefined): string | undefined {
  if (isImageMessage(m)) return m?.file_thumbnail_url || m?.file_url || undefined
  if (isVideoMessage(m)) return m?.file_thumbnail_url || undefined
  return undefined
}

export function getMessageVideoUrl(m: PreviewSource | null | undefined): string | undefined {
  return isVideoMessage(m) ? m?.file_url || undefined : undefined
}

/**
 * How many files the message carries. Previews from the service give the count;
 * a message record of our own has its album list instead.
 */
function fileCount(m: PreviewSource): number {
  if (typeof m.attachment_count === 'number') return m.attachment_count
  return m.attachments?.length ?? 0
}

export function formatMessagePreview(m: PreviewSource, t: Translate): string {
  const text = (m.content ?? '').trim()
  if (text !== '') {
    const preview = flattenCodeForPreview(text).trim()
    // A text whose only content is an empty markdown block falls through to the file line.
    if (preview !== '') return preview
  }
  if (isVoiceMessage(m)) return t('chat.voiceUploading')
  const count = fileCount(m)
  if (count > 1) {
    const key = isImageMessage(m) ? 'chat.albumPhotos' : isVideoMessage(m) ? 'chat.albumVideos' : 'chat.albumFiles'
    return t(key, { count }, count)
  }
  if (isImageMessage(m)) return t('chat.attachPhoto')
  if (isVideoMessage(m)) return t('chat.attachVideo')
  if (m.file_url || m.file_name || m.file_mime_type)
    return withoutBidiControls(m.file_name ?? '') || t('chat.attachFileMenu')
  return t('chat.messagePlaceholder')
}

/** The `reply_to` a reply carries while it is being sent. */
export function buildReplyPreview(m: Message & { attachment_count?: number | null }): ReplyPreview {
  const preview: ReplyPreview = {
    id: m.id,
    sender_name: m.sender_name ?? '',
    content: m.content,
    voice_url: m.voice_url,
    file_url: m.file_url,
    file_name: m.file_name,
    file_mime_type: m.file_mime_type,
    file_thumbnail_url: m.file_thumbnail_url,
  }
  const count = fileCount(m)
  if (typeof m.attachment_count === 'number' || count > 1) preview.attachment_count = count
  return preview
}

// --- notifications ----------------------------------------------------------------

/** What a notification about a new message needs (the chat store's `MessageNotice`). */
export interface MessageNoticeText {
  channelName?: string | null
  senderName?: string | null
  message: PreviewSource
  threadRootId?: string | null
  isMention: boolean
}

/** What a notification about a reaction needs (the chat store's `ReactionNotice`). */
export interface ReactionNoticeText {
  channelName?: string | null
  actorName?: string | null
  emoji: string
  message?: PreviewSource | null
}

function trimmed(v: string | null | undefined): string {
  return (v ?? '').trim()
}

export function formatMessageNotificationTitle(notice: MessageNoticeText, t: Translate): string {
  return trimmed(notice.channelName) || t('notifications.newMessage')
}

export function formatMessageNotificationBody(notice: MessageNoticeText, t: Translate): string {
  const preview = formatMessagePreview(notice.message, t)
  const sender = trimmed(notice.senderName)
  if (sender === '') return preview
  if (notice.isMention) return t('notifications.mentionLine', { sender, preview })
  if (notice.threadRootId) return t('notifications.threadReplyLine', { sender, preview })
  return t('notifications.messageLine', { sender, preview })
}

export function formatReactionNotificationTitle(notice: ReactionNoticeText, t: Translate): string {
  return trimmed(notice.channelName) || t('notifications.newReaction')
}

export function formatReactionNotificationBody(notice: ReactionNoticeText, t: Translate): string {
  const actor = trimmed(notice.actorName) || t('notifications.someone')
  if (notice.message) {
    const preview = formatMessagePreview(notice.message, t)
    return t('notifications.reactionLine', { actor, emoji: notice.emoji, preview })
  }
  return t('notifications.reactionLineNoPreview', { actor, emoji: notice.emoji })
}

// --- system messages and call records -----------------------------------------------

const SYSTEM_KEYS = new Map<string, string>([
  ['member_added', 'chat.systemMemberAdded'],
  ['member_removed', 'chat.systemMemberRemoved'],
  ['member_left', 'chat.systemMemberLeft'],
])

export function formatSystemMessage(
  m: Pick<Message, 'kind' | 'event_user_name' | 'call'>,
  t: Translate,
  userId = '',
): string {
  if (m.kind === 'call') return formatCallLog(m.call, t, userId)
  const key = m.kind ? SYSTEM_KEYS.get(m.kind) : undefined
  if (!key) return ''
  return t(key, { name: m.event_user_name || t('chat.systemSomeone') })
}

/** The line of a one-to-one call by outcome: [as the caller, as the one called]. */
const ONE_TO_ONE = new Map<string, readonly [string, string]>([
  ['completed', ['completed', 'completed']],
  ['declined', ['declinedByThem', 'declinedByMe']],
  ['missed', ['noAnswer', 'missed']],
  ['cancelled', ['cancelled', 'missed']],
  ['busy', ['busy', 'missed']],
  ['failed', ['failed', 'failed']],
])

export function formatCallLog(call: Call | null | undefined, t: Translate, userId = ''): string {
  if (!call) return t('calls.log.generic')
  if (call.is_group) {
    const count = call.participant_ids?.length ?? 0
    if (call.state === 'ended') {
      return t('calls.log.groupEnded', { duration: formatDuration(call.duration_s ?? 0), count }, count)
    }
    return t('calls.log.groupLive', { count }, count)
  }
  const family = call.kind === 'video' ? 'calls.videoLog' : 'calls.log'
  const lines = call.outcome ? ONE_TO_ONE.get(call.outcome) : undefined
  if (!lines) return t(`${family}.generic`)
  const iCalled = !!call.caller_id && call.caller_id === userId
  const line = lines[iCalled ? 0 : 1]
  if (line === 'completed') return t(`${family}.completed`, { duration: formatDuration(call.duration_s ?? 0) })
  return t(`${family}.${line}`)
}
