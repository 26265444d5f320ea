import { describe, expect, it } from 'vitest'
import type { Board, Card, Column } from '@/types/board'
import { mergeListChange } from '@/composables/board/boardMembers'
import { card as boardCard } from '@/stores/__tests__/boardFixtures'
import { archivedCardRows, archivedCount, cardShareMessage, columnAsList } from '@/utils/board/boardText'

const card = (id: string, extra: Partial<Card> = {}): Card => boardCard(id, 'c', 0, extra)
const column = (id: string, cards: Card[], archived: Card[] = []): Column => ({
  id,
  name: `Column ${id}`,
  cards,
  archived_cards: archived,
})

describe('board texts', () => {
  it('copies a column as a list with indented notes', () => {
    const text = columnAsList(
      column('a', [card('1', { description: ' first line\nsecond ' }), card('2', { description: '   ' }), card('3')]),
    )
    expect(text).toBe('- Card 1\n  first line\n  second\n- Card 2\n- Card 3')
  })

  it.each([
    ['an empty note posts the tag alone', '', [], { content: '#Ship it', start: 0 }],
    ['a note comes first, then a line break and the tag', 'look 😀', [], { content: 'look 😀\n#Ship it', start: 8 }],
  ])('%s', (_case, note, mentions, expected) => {
    const msg = cardShareMessage({ id: 'k1', title: 'Ship it' }, { content: note, mentions })
    expect(msg.content).toBe(expected.content)
    expect(msg.mentions.at(-1)).toEqual({ kind: 'card', card_id: 'k1', start_offset: expected.start, length: 8 })
  })

  it('lists archived cards of active columns, latest first, matched on title or column', () => {
    const board: Board = {
      id: 'b',
      team_id: 't',
      name: 'B',
      created_by: 'u',
      updated_at: '',
      columns: [
        column('x', [], [card('old', { archived_at: '2026-01-01' }), card('new', { archived_at: '2026-02-01' })]),
        column('y', [], [card('none')]),
      ],
      archived_columns: [column('z', [], [card('hidden', { archived_at: '2026-03-01' })])],
    }
    expect(archivedCardRows(board, '').map((r) => r.card.id)).toEqual(['new', 'old', 'none'])
    expect(archivedCardRows(board, 'COLUMN Y').map((r) => r.card.id)).toEqual(['none'])
    expect(archivedCount(board)).toBe(4)
  })
})

describe('mergeListChange', () => {
  it.each([
    ['nobody else changed it', ['a'], ['a', 'b'], ['a'], ['a', 'b']],
    ['someone added c meanwhile: both additions stay', ['a'], ['a', 'b'], ['a', 'c'], ['a', 'c', 'b']],
    ['someone removed a meanwhile: my removal of b still applies', ['a', 'b'], ['a'], ['b'], []],
    ['emptying keeps what others added since', ['a'], [], ['a', 'c'], ['c']],
  ])('%s', (_case, base, chosen, current, expected) => {
    expect(mergeListChange(base, chosen, current)).toEqual(expected)
  })
})
