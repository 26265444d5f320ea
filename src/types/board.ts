// Kanban boards as the service sends them (snake_case JSON): the list entries, the
// board document with its columns and cards, members, comments and card activity.
import type { Attachment, Mention, ReplyPreview } from '@/types/message'
import type { Person } from '@/types/person'

/** An entry of a team's board list. */
export interface BoardSummary {
  id: string
  team_id: string
  name: string
  /** The board's owner. */
  created_by: string
  updated_at: string
  /** When the signed-in user starred it; null = not starred. */
  starred_at?: string | null
  member_count: number
  column_count: number
  card_count: number
}

export interface CardAssignee {
  user_id: string
  display_name: string
  avatar_url: string | null
}

/** A card file, as sent and as stored on the card: a message attachment without its id and position. */
export type CardAttachment = Pick<
  Attachment,
  'url' | 'name' | 'size' | 'mime_type' | 'thumbnail_url' | 'width' | 'height' | 'blur_hash'
>

/** The chat message a card was made from, with the fields a one-line preview needs. */
export interface CardSource extends Omit<ReplyPreview, 'id'> {
  channel_id: string
  message_id: string
  thread_root_id?: string | null
}

export interface Card {
  id: string
  column_id: string
  /** 0-based order in the column (rewritten locally by moves). */
  position: number
  title: string
  description: string | null
  description_mentions: Mention[]
  assignees: CardAssignee[]
  attachments: CardAttachment[]
  source?: CardSource | null
  comment_count: number
  archived_at?: string | null
}

export interface Column {
  id: string
  name: string
  /** Active cards in column order. */
  cards: Card[]
  archived_cards: Card[]
  archived_at?: string | null
}

export interface Board {
  id: string
  team_id: string
  name: string
  created_by: string
  updated_at: string
  /** Active columns in board order. */
  columns: Column[]
  archived_columns: Column[]
}

export interface BoardMember {
  user_id: string
  display_name: string
  avatar_url: string | null
}

export interface CardComment {
  id: string
  card_id: string
  body: string
  mentions: Mention[]
  /** Null once the author has left. */
  author: Person | null
  created_at: string
  edited_at?: string | null
}

export type CardEventKind =
  | 'created'
  | 'renamed'
  | 'notes_edited'
  | 'assigned'
  | 'unassigned'
  | 'moved'
  | 'files_added'
  | 'files_removed'
  | 'archived'
  | 'restored'

export interface CardEvent {
  id: string
  kind: CardEventKind
  actor: Person | null
  /** The assigned or unassigned person. */
  subject: Person | null
  /** Old and new title ("renamed"), old and new column name ("moved"), the number of files in `to`. */
  from?: string | null
  to?: string | null
  created_at: string
}

/** A hit of the card search (the composer's card completion). */
export interface CardSearchHit {
  id: string
  title: string
  board_name: string
  column_name: string
}

/** The fields a card change may carry; absent ones stay as they are. */
export interface CardPatch {
  title?: string
  description?: string | null
  description_mentions?: Mention[]
  /** The complete new list of assignees. */
  assignee_ids?: string[]
  /** The complete new list of files. */
  attachments?: CardAttachment[]
  archived?: boolean
}

export interface NewCardInput {
  title: string
  description?: string | null
  messageId?: string | null
  attachments?: CardAttachment[] | null
}

export interface CommentInput {
  body: string
  mentions: Mention[]
}

const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v)
const isCardList = (v: unknown) => Array.isArray(v) && v.every((c) => isRecord(c) && typeof c.id === 'string')
const isColumnList = (v: unknown) =>
  Array.isArray(v) &&
  v.every((c) => isRecord(c) && typeof c.id === 'string' && isCardList(c.cards) && isCardList(c.archived_cards))

/** Whether a received board document has the shape every board path walks (its columns and their cards). */
export function isBoardDocument(value: unknown): value is Board {
  return (
    isRecord(value) &&
    typeof value.id === 'string' &&
    isColumnList(value.columns) &&
    isColumnList(value.archived_columns)
  )
}
