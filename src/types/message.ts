// The chat message as the service sends it (snake_case JSON), plus the client-only
// `status`. Stores keep these objects as they arrive and change them in place.
import { isObject } from '@/types/guards'
import type { Call } from '@/types/call'

export type MessageStatus = 'pending' | 'sent' | 'failed'

export const MESSAGE_KINDS = ['user', 'member_added', 'member_removed', 'member_left', 'call'] as const
export type MessageKind = (typeof MESSAGE_KINDS)[number]

export type MentionKind = 'user' | 'everyone' | 'card'

/** A span of a text; offsets and lengths in UTF-16 code units, the trigger character included. */
export interface Mention {
  kind: MentionKind
  start_offset: number
  length: number
  user_id?: string | null
  card_id?: string | null
  /** The board holding a mentioned card, where the service sends it. */
  board_id?: string | null
  display_name?: string | null
  card_title?: string | null
  is_active?: boolean | null
}

export interface ReactionUser {
  id: string
  name: string
  avatar_url: string | null
}

export interface Reaction {
  emoji: string
  count: number
  reacted: boolean
  users?: ReactionUser[]
}

export interface Attachment {
  id: string
  position: number
  url: string
  name: string
  size: number
  mime_type: string
  thumbnail_url?: string | null
  width?: number | null
  height?: number | null
  blur_hash?: string | null
}

export interface LinkPreview {
  status?: 'loading' | 'ready' | 'failed'
  url?: string
  site_name?: string
  title?: string
  description?: string
  image?: string
  favicon?: string
}

export interface ReplyPreview {
  id: string
  sender_name: string
  content?: string | null
  voice_url?: string | null
  file_url?: string | null
  file_name?: string | null
  file_mime_type?: string | null
  file_thumbnail_url?: string | null
  attachment_count?: number | null
}

export interface Message {
  id: string
  channel_id: string
  seq?: number
  sender_id: string
  sender_name?: string | null
  sender_is_active?: boolean | null
  sender_avatar_url?: string | null
  content?: string | null
  created_at: string
  voice_url?: string | null
  voice_duration?: number | null
  voice_waveform?: number[] | null
  file_url?: string | null
  file_name?: string | null
  file_size?: number | null
  file_mime_type?: string | null
  file_thumbnail_url?: string | null
  file_width?: number | null
  file_height?: number | null
  file_blur_hash?: string | null
  attachments?: Attachment[] | null
  link_url?: string | null
  link_preview?: LinkPreview | null
  reply_to_id?: string | null
  reply_to?: ReplyPreview | null
  thread_root_id?: string | null
  reply_count?: number | null
  last_reply_at?: string | null
  read_by?: string[] | null
  reactions?: Reaction[] | null
  kind?: MessageKind | null
  event_user_id?: string | null
  event_user_name?: string | null
  pinned_at?: string | null
  pinned_by?: string | null
  mentions?: Mention[] | null
  call?: Call | null
  temp_id?: string | null
  status?: MessageStatus
}

/** An item of the channel's complete pin list, in display order. */
export interface MessagePin {
  message_id: string
  pinned_at: string | null
  pinned_by: string | null
}

export interface MessagePage {
  messages: Message[]
  has_more: boolean
}

export interface MessageContext {
  message: Message
  before: Message[]
  after: Message[]
  has_more_before: boolean
  has_more_after: boolean
}

export interface ThreadPage {
  root: Message
  replies: Message[]
  has_more: boolean
}

export function isMessageKind(value: unknown): value is MessageKind {
  return typeof value === 'string' && (MESSAGE_KINDS as readonly string[]).includes(value)
}

/** Every kind but "user" is a system message; a missing kind means "user". */
export function isSystemMessage(message: Pick<Message, 'kind'>): boolean {
  return message.kind != null && message.kind !== 'user'
}

/** "everyone" addresses all; "user" addresses its user; "card" addresses nobody. */
export function mentionAddresses(mention: Pick<Mention, 'kind' | 'user_id'>, userId: string): boolean {
  return mention.kind === 'everyone' || (mention.kind === 'user' && mention.user_id === userId)
}

/** The service's booleans count only when they are exactly true ("true" as text does not). */
export function exactlyTrue(value: unknown): boolean {
  return value === true
}

function asRecord(value: unknown): Record<string, unknown> {
  return isObject(value) ? value : {}
}

function asMessages(value: unknown): Message[] {
  return Array.isArray(value) ? (value as Message[]) : []
}

/** A reply's shape in words, for the errors about replies of the wrong shape. */
export function describeShape(value: unknown): string {
  if (value === null || value === undefined) return 'an empty body'
  if (Array.isArray(value)) return `an array of ${value.length}`
  if (typeof value !== 'object') return `a ${typeof value}`
  const keys = Object.keys(value)
  if (keys.length === 0) return 'an empty object'
  return `an object with { ${keys.slice(0, 6).join(', ')} }`
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}

/** Throws when the messages listing has no `messages` array. */
export function toMessagePage(reply: unknown): MessagePage {
  if (!isPlainObject(reply) || !Array.isArray(reply.messages)) {
    throw new Error(`Unexpected response loading messages: got ${describeShape(reply)}`)
  }
  return { messages: reply.messages as Message[], has_more: exactlyTrue(reply.has_more) }
}

/** Throws when the context lacks its message or its `before` and `after` arrays. */
export function toMessageContext(reply: unknown): MessageContext {
  if (
    !isPlainObject(reply) ||
    !isPlainObject(reply.message) ||
    !Array.isArray(reply.before) ||
    !Array.isArray(reply.after)
  ) {
    throw new Error(`Unexpected response loading message context: got ${describeShape(reply)}`)
  }
  return {
    message: reply.message as unknown as Message,
    before: reply.before as Message[],
    after: reply.after as Message[],
    has_more_before: exactlyTrue(reply.has_more_before),
    has_more_after: exactlyTrue(reply.has_more_after),
  }
}

/** Throws when the thread page lacks its root: a reload would otherwise replace the replies and then fail. */
export function toThreadPage(reply: unknown): ThreadPage {
  const r = asRecord(reply)
  if (!isPlainObject(r.root)) throw new Error(`Unexpected response loading a thread: got ${describeShape(reply)}`)
  return { root: r.root as unknown as Message, replies: asMessages(r.replies), has_more: exactlyTrue(r.has_more) }
}
