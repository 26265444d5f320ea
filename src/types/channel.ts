// Conversations of a team: rooms ("standard", "announcement") and directs.
import { isObject } from '@/types/guards'
import type { Call } from '@/types/call'
import type { MessageKind } from '@/types/message'
import type { Person } from '@/types/person'

export type ChannelKind = 'standard' | 'announcement' | 'direct'
export type ChannelRole = 'admin' | 'member'
export const NOTIFY_LEVELS = ['all', 'mentions', 'none'] as const
export type NotifyLevel = (typeof NOTIFY_LEVELS)[number]

/** Preview of a channel's newest root message. */
export interface ChannelLastMessage {
  id: string
  seq: number
  created_at: string
  sender_id: string
  sender_name?: string | null
  content?: string | null
  voice_url?: string | null
  file_url?: string | null
  file_name?: string | null
  file_mime_type?: string | null
  kind?: MessageKind | null
  event_user_name?: string | null
  call?: Call | null
  /** Someone other than its sender read it. */
  is_read: boolean
}

export interface Channel {
  id: string
  team_id: string
  name: string
  description?: string | null
  created_by: string
  created_at: string
  is_default: boolean
  is_archived: boolean
  is_member: boolean
  last_message_seq: number
  last_read_seq?: number | null
  member_count: number
  role: ChannelRole
  kind: ChannelKind
  last_message?: ChannelLastMessage | null
  pinned_at: string | null
  pin_position: number | null
  hidden_at: string | null
  notify_level: NotifyLevel
  unread_mentions: number
  /** The other person of a direct conversation. */
  peer?: Person | null
}

export interface ChannelMember {
  user_id: string
  display_name: string
  phone: string
  avatar_url: string | null
  role: ChannelRole
}

type Loose = Record<string, unknown>

/** Whether a stored or received value can be used as a channel at all. */
export function isValidChannel(value: unknown): value is Channel {
  if (!isObject(value)) return false
  const c = value
  return (
    typeof c.id === 'string' &&
    c.id !== '' &&
    ['team_id', 'name', 'created_by', 'created_at'].every((k) => typeof c[k] === 'string') &&
    ['is_default', 'is_archived', 'is_member'].every((k) => typeof c[k] === 'boolean') &&
    typeof c.last_message_seq === 'number' &&
    typeof c.member_count === 'number' &&
    (c.role === 'admin' || c.role === 'member')
  )
}

function isValidLastMessage(value: unknown): boolean {
  return isObject(value) && typeof value.seq === 'number' && typeof value.created_at === 'string'
}

/** The fields normalisation may change, each with its normal form of the given value. */
function normalFields(c: Loose): Partial<Channel> {
  return {
    pinned_at: typeof c.pinned_at === 'string' ? c.pinned_at : null,
    hidden_at: typeof c.hidden_at === 'string' ? c.hidden_at : null,
    pin_position: typeof c.pin_position === 'number' ? c.pin_position : null,
    notify_level: (NOTIFY_LEVELS as readonly unknown[]).includes(c.notify_level)
      ? (c.notify_level as NotifyLevel)
      : 'all',
    unread_mentions: typeof c.unread_mentions === 'number' ? c.unread_mentions : 0,
    kind: c.kind === undefined || c.kind === null || c.kind === '' ? 'standard' : (c.kind as ChannelKind),
  }
}

/**
 * Brings a valid channel into its normal form. A channel that is already normal is
 * returned as the same object, so reactive lists do not see a change where none is.
 */
export function normalizeChannel(channel: Channel): Channel {
  const c = channel as unknown as Loose
  const fields = normalFields(c)
  const dropLast = 'last_message' in c && c.last_message != null && !isValidLastMessage(c.last_message)
  const changed = dropLast || Object.entries(fields).some(([k, v]) => c[k] !== v)
  if (!changed) return channel
  const next: Loose = { ...c, ...fields }
  if (dropLast) delete next.last_message
  return next as unknown as Channel
}
