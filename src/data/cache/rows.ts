// How a message becomes a row of the cache's messages table and back. Reading is
// defensive: a column whose value has the wrong shape is left out of the message
// rather than handed to the screens.
import { isObject } from '@/types/guards'
import { isMessageKind, type Message } from '@/types/message'
import type { SqlRow, SqlValue } from '@/data/sql/types'

/** The columns of messages in the order every upsert names them and binds their values. */
export const MESSAGE_CACHE_COLUMNS = [
  'id',
  'channel_id',
  'seq',
  'sender_id',
  'sender_name',
  'sender_is_active',
  'sender_avatar_url',
  'content',
  'created_at',
  'voice_url',
  'voice_duration',
  'voice_waveform',
  'file_url',
  'file_name',
  'file_size',
  'file_mime_type',
  'file_thumbnail_url',
  'file_width',
  'file_height',
  'file_blur_hash',
  'link_url',
  'link_preview',
  'reply_to_id',
  'reply_to',
  'thread_root_id',
  'reply_count',
  'last_reply_at',
  'read_by',
  'reactions',
  'kind',
  'event_user_id',
  'event_user_name',
  'pinned_at',
  'pinned_by',
  'mentions',
  'attachments',
  'call',
  'cached_at',
] as const

type Column = (typeof MESSAGE_CACHE_COLUMNS)[number]

const TEXT_FIELDS = [
  'sender_name',
  'sender_avatar_url',
  'content',
  'voice_url',
  'file_url',
  'file_name',
  'file_mime_type',
  'file_thumbnail_url',
  'file_blur_hash',
  'link_url',
  'reply_to_id',
  'thread_root_id',
  'last_reply_at',
  'event_user_id',
  'event_user_name',
  'pinned_at',
  'pinned_by',
] as const

const NUMBER_FIELDS = ['voice_duration', 'file_size', 'file_width', 'file_height', 'reply_count'] as const

const isList = (test: (v: unknown) => boolean) => (v: unknown) => Array.isArray(v) && v.every(test)

/** JSON columns with the test a parsed value must pass to be used. */
const JSON_FIELDS: Record<string, (v: unknown) => boolean> = {
  voice_waveform: isList((x) => typeof x === 'number'),
  attachments: Array.isArray,
  link_preview: isObject,
  reply_to: isObject,
  call: isObject,
  read_by: isList((x) => typeof x === 'string'),
  reactions: isList((x) => isObject(x) && typeof x.emoji === 'string'),
  mentions: isList(
    (x) =>
      isObject(x) && typeof x.kind === 'string' && typeof x.start_offset === 'number' && typeof x.length === 'number',
  ),
}

const isBlob = (url: unknown) => typeof url === 'string' && url.startsWith('blob:')

/** Only messages the service knows, with no page-local (blob:) media, are written to disk. */
export function isCacheableMessage(message: Message): boolean {
  if (typeof message.seq !== 'number' || !(message.seq > 0)) return false
  if (message.status === 'pending' || message.status === 'failed') return false
  if (typeof message.id !== 'string' || message.id === '' || message.id.startsWith('local-')) return false
  if (isBlob(message.voice_url) || isBlob(message.file_url) || isBlob(message.file_thumbnail_url)) return false
  return !(message.attachments ?? []).some((a) => isBlob(a?.url))
}

/** The columns the table requires; a message lacking one cannot be stored. */
function hasRequiredColumns(message: Message): boolean {
  return typeof message.sender_id === 'string' && typeof message.created_at === 'string'
}

/**
 * The messages of a write that can go to disk. A malformed one (say, without a
 * sender) is skipped with a warning instead of failing the whole batch.
 */
export function selectCacheable(messages: readonly Message[]): Message[] {
  return messages.filter((m) => {
    if (!isCacheableMessage(m)) return false
    if (hasRequiredColumns(m)) return true
    console.warn('[messageCache] skipped a malformed message', m.id)
    return false
  })
}

function plain(value: unknown): SqlValue {
  if (typeof value === 'string') return value
  if (typeof value === 'number' && Number.isFinite(value)) return value
  return null
}

function json(value: unknown): SqlValue {
  if (value === undefined || value === null) return null
  try {
    return JSON.stringify(value) ?? null
  } catch {
    return null
  }
}

/** The row of `message` under channel `channelId`, in MESSAGE_CACHE_COLUMNS order. */
export function messageToCacheRow(channelId: string, message: Message, now = Date.now()): SqlValue[] {
  const m = message as unknown as Record<string, unknown>
  const value = (column: Column): SqlValue => {
    switch (column) {
      case 'channel_id':
        return channelId
      case 'id':
      case 'seq':
      case 'sender_id':
      case 'created_at':
        return m[column] as SqlValue
      case 'sender_is_active':
        return m.sender_is_active === undefined ? null : m.sender_is_active === true ? 1 : 0
      case 'attachments':
        return Array.isArray(m.attachments) && m.attachments.length > 0 ? json(m.attachments) : null
      case 'cached_at':
        return now
      default:
        return column in JSON_FIELDS ? json(m[column]) : plain(m[column])
    }
  }
  return MESSAGE_CACHE_COLUMNS.map(value)
}

function parseJson(value: unknown): unknown {
  if (typeof value !== 'string' || value === '') return undefined
  try {
    return JSON.parse(value)
  } catch {
    return undefined
  }
}

/** The message of a cached row; fields whose stored value has the wrong shape are left out. */
export function cacheRowToMessage(row: SqlRow): Message {
  const out: Record<string, unknown> = {
    id: String(row.id),
    channel_id: String(row.channel_id),
    sender_id: String(row.sender_id),
    created_at: String(row.created_at),
    status: 'sent',
  }
  if (typeof row.seq === 'number') out.seq = row.seq
  for (const f of TEXT_FIELDS) if (typeof row[f] === 'string') out[f] = row[f]
  for (const f of NUMBER_FIELDS) if (typeof row[f] === 'number') out[f] = row[f]
  if (typeof row.sender_is_active === 'number') out.sender_is_active = row.sender_is_active !== 0
  if (isMessageKind(row.kind)) out.kind = row.kind
  for (const [f, test] of Object.entries(JSON_FIELDS)) {
    const parsed = parseJson(row[f])
    if (parsed !== undefined && test(parsed)) out[f] = parsed
  }
  return out as unknown as Message
}
