// Pure changes of board documents: orders by id lists, card moves, and the counts a
// board's list entry shows. Each returns new objects and leaves its input alone.
import type { Board, BoardSummary, Card, Column } from '@/types/board'

/**
 * A stable sort by the index of each item's id in `ids`; unlisted items compare
 * equal to each other and sort after every listed one.
 */
export function sortByIdOrder<T extends { id: string }>(items: readonly T[], ids: readonly string[]): T[] {
  const index = new Map<string, number>()
  ids.forEach((id, i) => {
    if (!index.has(id)) index.set(id, i)
  })
  const rank = (item: T) => index.get(item.id) ?? Number.POSITIVE_INFINITY
  return items
    .map((item, i) => ({ item, i }))
    .sort((a, b) => {
      const ra = rank(a.item)
      const rb = rank(b.item)
      if (ra !== rb) return ra < rb ? -1 : 1
      return a.i - b.i
    })
    .map(({ item }) => item)
}

/** The column whose active cards hold the card; archived cards are never found. */
export function columnOfActiveCard(board: Board, cardId: string): Column | null {
  return board.columns.find((c) => c.cards.some((card) => card.id === cardId)) ?? null
}

const placed = (cards: readonly Card[], columnId: string): Card[] =>
  cards.map((card, position) =>
    card.column_id === columnId && card.position === position ? card : { ...card, column_id: columnId, position },
  )

/**
 * The board's columns after moving `cardId` into `toColumnId`, whose cards then follow
 * `cardIds` (the complete new order, the moved card included); positions are rewritten
 * in both columns. Null when the card is not an active card or the column is unknown.
 */
export function moveCardColumns(board: Board, cardId: string, toColumnId: string, cardIds: readonly string[]) {
  const source = columnOfActiveCard(board, cardId)
  const target = board.columns.find((c) => c.id === toColumnId)
  if (!source || !target) return null
  const moved = source.cards.find((c) => c.id === cardId)!
  const targetCards = sortByIdOrder([...target.cards.filter((c) => c.id !== cardId), moved], cardIds)
  const remaining = source === target ? null : source.cards.filter((c) => c.id !== cardId)
  const columns = board.columns.map((column) => {
    if (column === target) return { ...column, cards: placed(targetCards, column.id) }
    if (column === source && remaining) return { ...column, cards: placed(remaining, column.id) }
    return column
  })
  return { columns, remainingIds: remaining?.map((c) => c.id) ?? null }
}

/** The list entry with the board's name, date and counts of active columns and cards. */
export function summaryFromBoard(entry: BoardSummary, board: Board): BoardSummary {
  return {
    ...entry,
    name: board.name,
    updated_at: board.updated_at,
    column_count: board.columns.length,
    card_count: board.columns.reduce((n, c) => n + c.cards.length, 0),
  }
}
