// The orders and choices of the board list, the members sheet and the board menu.
import type { BoardMember, BoardSummary } from '@/types/board'
import type { TeamMember } from '@/types/team'

const starTime = (board: BoardSummary) => {
  const ms = board.starred_at ? Date.parse(board.starred_at) : NaN
  return Number.isNaN(ms) ? 0 : ms
}

/** Starred boards first, the latest star first; the rest keep the service's order. */
export function orderBoards(boards: readonly BoardSummary[]): BoardSummary[] {
  return boards
    .map((board, index) => ({ board, index, star: starTime(board) }))
    .sort((a, b) => b.star - a.star || a.index - b.index)
    .map((entry) => entry.board)
}

/** The owner first, then the signed-in user, then everyone else by name. */
export function sortBoardMembers(
  members: readonly BoardMember[],
  ownerId: string,
  me: string,
  locale: string,
): BoardMember[] {
  const rank = (m: BoardMember) => (m.user_id === ownerId ? 0 : m.user_id === me ? 1 : 2)
  return [...members].sort((a, b) => rank(a) - rank(b) || a.display_name.localeCompare(b.display_name, locale))
}

/** Active people of the team who are not on the board yet. */
export function addableMembers(roster: readonly TeamMember[], members: readonly BoardMember[]): TeamMember[] {
  const on = new Set(members.map((m) => m.user_id))
  return roster.filter((person) => person.is_active && !on.has(person.id))
}

export interface BoardMenuItems {
  star: boolean
  rename: boolean
  members: boolean
  archived: boolean
  remove: boolean
}

/** Which items the board menu offers; the owner alone renames, deletes and manages members. */
export function boardMenuItems(input: { listed: boolean; owner: boolean; hasArchive: boolean }): BoardMenuItems {
  return {
    star: input.listed,
    rename: input.owner,
    members: true,
    archived: input.hasArchive,
    remove: input.owner,
  }
}
