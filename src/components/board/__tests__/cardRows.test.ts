import { describe, expect, it } from 'vitest'
import { listRange } from '../cardRows'

describe('listRange', () => {
  // A window of rows 40..49 (overscan 2) in a list of 1,000.
  const range = { startIndex: 42, endIndex: 47, overscan: 2, count: 1000 }
  const window = Array.from({ length: 10 }, (_, i) => 40 + i)

  it.each([
    ['nothing kept', -1, window],
    ['a kept row inside the window', 45, window],
    ['a focused row far above, with its neighbours', 3, [2, 3, 4, ...window]],
    ['a focused row far below', 900, [...window, 899, 900, 901]],
    ['the first row, which has no row above', 0, [0, 1, ...window]],
    ['the last row, which has no row below', 999, [...window, 998, 999]],
    ['a row just past the window, joined without repeats', 50, [...window, 50, 51]],
    ['a row beyond the list', 1000, window],
  ])('%s', (_, kept, rows) => {
    expect(listRange(range, kept)).toEqual(rows)
  })
})
