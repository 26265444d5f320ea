// One entry of the user's chat inbox: a mention, a reaction to the user's message
// or a reply in a thread the user is in.
import { isObject } from '@/types/guards'
import type { Mention, ReplyPreview } from './message'

export type InboxKind = 'mention' | 'reaction' | 'thread_reply'
export type InboxFilter = 'all' | InboxKind
export const INBOX_KINDS: readonly InboxKind[] = ['mention', 'reaction', 'thread_reply']

export interface InboxItem extends Partial<Omit<ReplyPreview, 'id' | 'content'>> {
  /** The item's identity and, with `event_at`, its paging cursor. */
  cursor_id: string
  kind: InboxKind
  event_at: string
  is_unread: boolean
  channel_id: string
  channel_name: string
  is_direct?: boolean
  actor_id: string
  actor_name: string
  actor_avatar_url?: string | null
  message_id: string
  thread_root_id?: string | null
  emoji?: string | null
  content?: string | null
  mentions?: Mention[] | null
}

export interface InboxPage {
  items: InboxItem[]
  has_more: boolean
}

const STRING_FIELDS = ['event_at', 'channel_id', 'channel_name', 'actor_id', 'actor_name', 'message_id'] as const

/** Whether a stored entry has what a row and its opening need. */
export function isValidInboxItem(value: unknown): value is InboxItem {
  return (
    isObject(value) &&
    typeof value.cursor_id === 'string' &&
    value.cursor_id !== '' &&
    (INBOX_KINDS as readonly unknown[]).includes(value.kind) &&
    typeof value.is_unread === 'boolean' &&
    STRING_FIELDS.every((k) => typeof value[k] === 'string')
  )
}
