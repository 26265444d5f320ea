// The local copy of boards: one row per team with its board list, one row per board
// with its document. Every statement is a task of the cache queue, so without a
// cache reads yield null and writes do nothing.
import type { Board, BoardSummary } from '@/types/board'
import { runCacheTask } from '@/data/cache/messageCache'
import { isObject } from '@/types/guards'

const LIST_UPSERT = 'INSERT OR REPLACE INTO board_list (team_id, boards, cached_at)\n       VALUES (?, ?, ?)'
const DOC_UPSERT = 'INSERT OR REPLACE INTO board_doc (id, team_id, board, cached_at)\n       VALUES (?, ?, ?, ?)'

/** A column value as JSON; null when it is not text or does not parse. */
export function parseCachedJson(value: unknown): unknown {
  if (typeof value !== 'string') return null
  try {
    return JSON.parse(value) as unknown
  } catch {
    return null
  }
}

/**
 * A board document complete enough to show: archived columns, every active column's
 * archived cards and every active card's assignees are arrays. Copies written by
 * older builds (or cut short) fail this and read as no copy.
 */
export function isCompleteBoard(value: unknown): value is Board {
  if (!isObject(value) || typeof value.id !== 'string') return false
  if (!Array.isArray(value.columns) || !Array.isArray(value.archived_columns)) return false
  return value.columns.every(
    (column: unknown) =>
      isObject(column) &&
      Array.isArray(column.cards) &&
      Array.isArray(column.archived_cards) &&
      column.cards.every((card: unknown) => isObject(card) && Array.isArray(card.assignees)),
  )
}

async function readColumn(sql: string, key: string, column: string): Promise<unknown> {
  return runCacheTask(async (conn) => parseCachedJson((await conn.query(sql, [key])).values[0]?.[column]), null, 'high')
}

export async function readCachedBoardList(team: string): Promise<BoardSummary[] | null> {
  const list = await readColumn('SELECT boards FROM board_list WHERE team_id = ?', team, 'boards')
  return Array.isArray(list) ? (list as BoardSummary[]) : null
}

export function writeCachedBoardList(team: string, list: readonly BoardSummary[]): void {
  const values = [team, JSON.stringify(list), Date.now()]
  void runCacheTask(async (conn) => {
    await conn.run(LIST_UPSERT, values)
  }, undefined)
}

export async function readCachedBoard(boardId: string): Promise<Board | null> {
  const board = await readColumn('SELECT board FROM board_doc WHERE id = ?', boardId, 'board')
  return isCompleteBoard(board) ? board : null
}

export function writeCachedBoard(board: Board): void {
  const values = [board.id, board.team_id, JSON.stringify(board), Date.now()]
  void runCacheTask(async (conn) => {
    await conn.run(DOC_UPSERT, values)
  }, undefined)
}

export function deleteCachedBoard(boardId: string): void {
  void runCacheTask(async (conn) => {
    await conn.run('DELETE FROM board_doc WHERE id = ?', [boardId])
  }, undefined)
}

/** Takes one board out of a team's cached list, in one task so that no write slips between read and rewrite. */
export function removeCachedBoardFromList(team: string, boardId: string): void {
  void runCacheTask(async (conn) => {
    const rows = (await conn.query('SELECT boards FROM board_list WHERE team_id = ?', [team])).values
    const list = parseCachedJson(rows[0]?.boards)
    if (!Array.isArray(list)) return
    const kept = list.filter((b: unknown) => !isObject(b) || b.id !== boardId)
    if (kept.length === list.length) return
    await conn.run(LIST_UPSERT, [team, JSON.stringify(kept), Date.now()])
  }, undefined)
}
