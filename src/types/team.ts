// The user's teams (workspaces), their members and the board notification feed.
import type { Person } from '@/types/person'

export type TeamRole = 'owner' | 'admin' | 'member'

export interface Team {
  id: string
  name: string
  /** The user's role in the team. */
  role: TeamRole
  /** Unread messages there. */
  unread: number
}

export interface TeamMember {
  id: string
  display_name: string
  phone: string
  role: TeamRole
  is_active: boolean
  avatar_url: string | null
}

/** Reply of adding a member or resetting a member's authenticator. */
export interface TotpEnrollment {
  display_name?: string | null
  provisioning_url: string
  backup_codes: string[]
}

export type BoardNotificationKind =
  | 'board_card_assigned'
  | 'board_card_moved'
  | 'board_card_edited'
  | 'board_card_created'
  | 'board_card_deleted'
  | 'board_card_commented'
  | 'board_card_mentioned'

export interface BoardNotification {
  id: string
  kind: BoardNotificationKind
  actor?: Person | null
  board_id: string
  board_name: string
  card_id: string
  card_title: string
  comment_id?: string | null
  snippet?: string | null
  /** With `id` the paging cursor. */
  created_at: string
  is_unread: boolean
}

export interface BoardNotificationPage {
  items: BoardNotification[]
  has_more: boolean
  unread_count: number
}
