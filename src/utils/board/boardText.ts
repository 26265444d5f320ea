// Texts and lists the board screens derive from a board document.
import type { Board, Card, Column } from '@/types/board'
import type { Mention } from '@/types/message'

/** A column's active cards as a plain list: "- title", the notes indented below. */
export function columnAsList(column: Column): string {
  return column.cards
    .map((card) => {
      const notes = card.description?.trim()
      if (!notes) return `- ${card.title}`
      return `- ${card.title}\n${notes
        .split('\n')
        .map((line) => `  ${line}`)
        .join('\n')}`
    })
    .join('\n')
}

export interface ArchivedCardRow {
  card: Card
  columnName: string
}

const matches = (query: string, ...texts: string[]) => {
  const q = query.trim().toLocaleLowerCase()
  return !q || texts.some((text) => text.toLocaleLowerCase().includes(q))
}

/** Archived cards of the active columns matching the search, the latest archived first. */
export function archivedCardRows(board: Board | null, query: string): ArchivedCardRow[] {
  if (!board) return []
  const rows: ArchivedCardRow[] = []
  for (const column of board.columns)
    for (const card of column.archived_cards)
      if (matches(query, card.title, column.name)) rows.push({ card, columnName: column.name })
  const at = (row: ArchivedCardRow) => row.card.archived_at ?? ''
  return rows.sort((a, b) => (at(a) < at(b) ? 1 : at(a) > at(b) ? -1 : 0))
}

export function archivedColumnRows(board: Board | null, query: string): Column[] {
  return (board?.archived_columns ?? []).filter((c) => matches(query, c.name))
}

/** The count the board menu shows beside "Archived": archived cards of active columns plus archived columns. */
export function archivedCount(board: Board | null): number {
  if (!board) return 0
  return board.columns.reduce((n, c) => n + c.archived_cards.length, 0) + board.archived_columns.length
}

/**
 * The message that shares a card: the note, a line break and "#title" (or the tag
 * alone), with a card mention over the tag after the note's own mentions. Offsets
 * are UTF-16 units, as the service counts them.
 */
export function cardShareMessage(
  card: Pick<Card, 'id' | 'title'>,
  note: { content: string; mentions: readonly Mention[] },
): { content: string; mentions: Mention[] } {
  const tag = `#${card.title}`
  const content = note.content ? `${note.content}\n${tag}` : tag
  return {
    content,
    mentions: [
      ...note.mentions,
      { kind: 'card', card_id: card.id, start_offset: content.length - tag.length, length: tag.length },
    ],
  }
}
