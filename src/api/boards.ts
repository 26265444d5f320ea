// REST endpoints of a team's kanban boards: the list, board documents, members,
// columns, cards, their order, and card comments with activity.
import { apiDelete, apiGet, apiPatch, apiPath, apiPost, apiPut, appendQuery } from '@/services/api'
import type {
  Board,
  BoardMember,
  BoardSummary,
  CardAttachment,
  CardComment,
  CardEvent,
  CardPatch,
  CardSearchHit,
  CommentInput,
} from '@/types/board'

/** "/teams/<team>/boards" */
export function buildBoardsApiPath(team: string): string {
  return apiPath`/teams/${team}/boards`
}

/** The board's path with `suffix` appended ("/members", "/columns/<id>", ...). */
export function buildBoardApiPath(team: string, board: string, suffix = ''): string {
  return buildBoardsApiPath(team) + apiPath`/${board}` + suffix
}

/** The comments of a card, with `suffix` appended ("/<comment id>"). */
export function buildCardCommentsApiPath(team: string, board: string, card: string, suffix = ''): string {
  return buildBoardApiPath(team, board, apiPath`/cards/${card}/comments`) + suffix
}

type BoardReply = { board: Board }

export async function getBoards(team: string) {
  return apiGet<{ boards: BoardSummary[] }>(buildBoardsApiPath(team))
}

export async function getBoardCards(team: string, query: string) {
  return apiGet<{ cards: CardSearchHit[] }>(appendQuery(`${buildBoardsApiPath(team)}/cards`, { q: query }))
}

export async function postBoard(team: string, name: string) {
  return apiPost<BoardReply>(buildBoardsApiPath(team), { name })
}

export async function getBoard(team: string, board: string) {
  return apiGet<BoardReply>(buildBoardApiPath(team, board))
}

export async function patchBoard(team: string, board: string, name: string) {
  return apiPatch<BoardReply>(buildBoardApiPath(team, board), { name })
}

export async function putBoardStar(team: string, board: string) {
  return apiPut<{ starred_at: string | null }>(buildBoardApiPath(team, board, '/star'))
}

export async function deleteBoardStar(team: string, board: string) {
  return apiDelete<{ starred_at: string | null }>(buildBoardApiPath(team, board, '/star'))
}

export async function deleteTeamBoard(team: string, board: string) {
  return apiDelete(buildBoardApiPath(team, board))
}

export async function getBoardMembers(team: string, board: string) {
  return apiGet<{ members: BoardMember[] }>(buildBoardApiPath(team, board, '/members'))
}

export async function postBoardMember(team: string, board: string, userId: string) {
  return apiPost<{ members: BoardMember[] }>(buildBoardApiPath(team, board, '/members'), { user_id: userId })
}

export async function deleteBoardMember(team: string, board: string, userId: string) {
  return apiDelete(buildBoardApiPath(team, board, apiPath`/members/${userId}`))
}

export async function postBoardColumn(team: string, board: string, name: string, position?: number) {
  return apiPost<BoardReply>(buildBoardApiPath(team, board, '/columns'), { name, position })
}

export async function patchColumnName(team: string, board: string, column: string, name: string) {
  return apiPatch<BoardReply>(buildBoardApiPath(team, board, apiPath`/columns/${column}`), { name })
}

export async function patchColumnArchived(team: string, board: string, column: string, archived: boolean) {
  return apiPatch<BoardReply>(buildBoardApiPath(team, board, apiPath`/columns/${column}`), { archived })
}

export async function deleteBoardColumn(team: string, board: string, column: string) {
  return apiDelete(buildBoardApiPath(team, board, apiPath`/columns/${column}`))
}

export async function postColumnCardsArchive(team: string, board: string, column: string) {
  return apiPost(buildBoardApiPath(team, board, apiPath`/columns/${column}/cards/archive`))
}

export async function putColumnOrder(team: string, board: string, columnIds: string[]) {
  return apiPut(buildBoardApiPath(team, board, '/columns/order'), { column_ids: columnIds })
}

export async function postColumnCard(
  team: string,
  board: string,
  column: string,
  card: {
    title: string
    description?: string | null
    message_id?: string | null
    attachments?: CardAttachment[] | null
  },
) {
  // Absent values are left out of the body rather than sent as null.
  const body = Object.fromEntries(Object.entries(card).filter(([, v]) => v !== undefined && v !== null))
  return apiPost<BoardReply>(buildBoardApiPath(team, board, apiPath`/columns/${column}/cards`), body)
}

export async function patchBoardCard(team: string, board: string, card: string, patch: CardPatch) {
  return apiPatch<BoardReply>(buildBoardApiPath(team, board, apiPath`/cards/${card}`), patch)
}

export async function deleteBoardCard(team: string, board: string, card: string) {
  return apiDelete(buildBoardApiPath(team, board, apiPath`/cards/${card}`))
}

export async function putCardOrder(team: string, board: string, columnId: string, cardIds: string[]) {
  return apiPut(buildBoardApiPath(team, board, '/cards/order'), { column_id: columnId, card_ids: cardIds })
}

export async function getCardComments(team: string, board: string, card: string) {
  return apiGet<{ comments: CardComment[]; events: CardEvent[] }>(buildCardCommentsApiPath(team, board, card))
}

export async function postCardComment(team: string, board: string, card: string, comment: CommentInput) {
  return apiPost<CardComment>(buildCardCommentsApiPath(team, board, card), comment)
}

export async function patchCardComment(
  team: string,
  board: string,
  card: string,
  commentId: string,
  comment: CommentInput,
) {
  return apiPatch<CardComment>(buildCardCommentsApiPath(team, board, card, apiPath`/${commentId}`), comment)
}

export async function deleteCardComment(team: string, board: string, card: string, commentId: string) {
  return apiDelete(buildCardCommentsApiPath(team, board, card, apiPath`/${commentId}`))
}
