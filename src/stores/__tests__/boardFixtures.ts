// Board documents for tests: a card with every field a card carries.
import type { Card } from '../../types/board'

export function card(id: string, columnId: string, position: number, extra: Partial<Card> = {}): Card {
  return {
    id,
    column_id: columnId,
    position,
    title: `Card ${id}`,
    description: null,
    description_mentions: [],
    assignees: [],
    attachments: [],
    comment_count: 0,
    ...extra,
  }
}
