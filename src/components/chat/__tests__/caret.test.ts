import { describe, expect, it } from 'vitest'
import { placeAtCaret, type AnchorBox } from '../caret'

const VIEW = { width: 1000, height: 800 }
// A text area 40 px high whose caret line sits 10 px into it.
const field = (top: number, left = 100, width = 600, scrollTop = 0): AnchorBox => ({
  top,
  left,
  bottom: top + 40,
  width,
  scrollTop,
})
const caret = { top: 10, left: 50, height: 20 }

describe('placeAtCaret', () => {
  it.each<[string, AnchorBox, typeof caret | null, 'top' | 'bottom', object]>([
    ['above the caret line when it fits', field(700), caret, 'top', { left: 150, width: 240, bottom: 94 }],
    ['below when the space above does not hold it', field(50), caret, 'top', { left: 150, width: 240, top: 84 }],
    ['"bottom" goes below when it fits there', field(50), caret, 'bottom', { top: 84 }],
    ['"bottom" goes above when below is too small', field(700), caret, 'bottom', { bottom: 94 }],
    ['the scroll offset moves the caret line', field(700, 100, 600, 30), caret, 'top', { bottom: 124 }],
    ['kept 8 px inside the right edge', field(700, 900), caret, 'top', { left: 752 }],
    [
      'without a caret measure the field itself is used',
      field(700, 100, 600),
      null,
      'top',
      { left: 100, width: 600, bottom: 104 },
    ],
  ])('%s', (_name, anchor, at, placement, expected) => {
    expect(placeAtCaret(anchor, at, VIEW, 192, placement)).toMatchObject(expected)
  })
})
