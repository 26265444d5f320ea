import { describe, expect, it } from 'vitest'
import { NetworkError, statusError } from '@/services/errors'
import { dropCardOrder, dropColumnOrder, findInsertionIndex, swapOrder } from '@/utils/board/dragRules'
import {
  boardErrorText,
  countCodePoints,
  limitCodePoints,
  validateBoardName,
  validateCardDescription,
  validateCardTitle,
} from '@/composables/board/limits'

describe('limits', () => {
  it.each([
    ['   ', validateBoardName, 'board.nameRequired'],
    ['a'.repeat(60), validateBoardName, null],
    [`  ${'a'.repeat(60)}  `, validateBoardName, null],
    ['a'.repeat(61), validateBoardName, 'board.nameTooLong'],
    // 60 emoji are 120 UTF-16 units but 60 code points.
    ['😀'.repeat(60), validateBoardName, null],
    ['😀'.repeat(61), validateBoardName, 'board.nameTooLong'],
    ['', validateCardTitle, 'board.titleRequired'],
    ['x'.repeat(201), validateCardTitle, 'board.titleTooLong'],
    ['', validateCardDescription, null],
    ['n'.repeat(4001), validateCardDescription, 'board.descriptionTooLong'],
  ])('%j is checked to %s', (text, check, expected) => {
    expect(check(text)).toBe(expected)
  })

  it('counts and cuts by code points, never inside a pair', () => {
    expect(countCodePoints('a😀ក')).toBe(3)
    expect(limitCodePoints('ab😀😀', 3)).toBe('ab😀')
    expect(limitCodePoints('😀'.repeat(70), 60)).toBe('😀'.repeat(60))
    expect(countCodePoints(limitCodePoints('x😀'.repeat(150), 200))).toBe(200)
  })

  // Each action's fallback and limit keys, as the board screen passes them.
  it.each([
    ['add column', 409, 'board.columnCreateFailed', 'board.columnLimit', 'board.columnLimit'],
    ['restore column', 409, 'board.columnRestoreFailed', 'board.columnLimit', 'board.columnLimit'],
    ['add card', 409, 'board.cardCreateFailed', 'board.cardLimit', 'board.cardLimit'],
    ['restore card', 409, 'board.cardUpdateFailed', 'board.restoreFull', 'board.restoreFull'],
    ['rename column', 409, 'board.columnRenameFailed', undefined, 'name taken'],
    ['add card, other failure', 500, 'board.cardCreateFailed', 'board.cardLimit', 'name taken'],
  ])('%s answered %i shows the right text', (_action, status, fallback, limit, shown) => {
    expect(boardErrorText(statusError('name taken', status), fallback, limit)).toBe(shown)
  })

  it('maps a network failure to the offline key and a silent failure to the fallback', () => {
    expect(boardErrorText(new NetworkError(), 'board.moveCardFailed')).toBe('errors.offline')
    expect(boardErrorText(statusError('', 500), 'board.moveCardFailed')).toBe('board.moveCardFailed')
  })
})

describe('drop rules', () => {
  const boxes = [0, 100, 200].map((left) => ({ left, top: left, width: 80, height: 80 }))

  it.each([
    [-5, 0],
    [39, 0],
    [41, 1],
    [150, 2],
    [1000, 3],
  ])('x %i inserts at %i', (x, index) => {
    expect(findInsertionIndex(boxes, x, 'x')).toBe(index)
    expect(findInsertionIndex(boxes, x, 'y')).toBe(index)
  })

  it.each([
    ['in place', ['a', 'b', 'c'], 'b', 1, null],
    ['one to the right', ['a', 'b', 'c'], 'a', 1, ['b', 'a', 'c']],
    ['past the end is clamped', ['a', 'b', 'c'], 'a', 9, ['b', 'c', 'a']],
    ['before the start is clamped', ['a', 'b', 'c'], 'c', -3, ['c', 'a', 'b']],
  ])('column dropped %s', (_case, ids, id, index, order) => {
    expect(dropColumnOrder(ids, id, index)).toEqual(order)
  })

  it.each([
    ['at its own place sends nothing', ['a', 'b', 'c'], 'b', true, 1, null],
    ['one slot lower', ['a', 'b', 'c'], 'a', true, 1, ['b', 'a', 'c']],
    ['into another column', ['x', 'y'], 'a', false, 1, ['x', 'a', 'y']],
    ['into another column at 0', ['x'], 'a', false, 0, ['a', 'x']],
    ['into an empty column', [], 'a', false, 4, ['a']],
  ])('card dropped %s', (_case, ids, id, same, index, order) => {
    expect(dropCardOrder(ids, id, same, index)).toEqual(order)
  })

  it('swaps with a neighbour only in range', () => {
    expect(swapOrder(['a', 'b', 'c'], 1, -1)).toEqual(['b', 'a', 'c'])
    expect(swapOrder(['a', 'b', 'c'], 2, 1)).toBeNull()
  })
})
