import { describe, expect, it } from 'vitest'
import { moveItem, pullOffset, reorderShift, reorderTargetIndex } from '../gestures'
import { computeMenuPosition, type MenuGeometryInput } from '../menuPlacement'
import { slideTransition } from '../slidingIndicator'

describe('dropdown menu placement', () => {
  const screen = { width: 400, height: 800 }
  const menu = { width: 200, height: 160 }
  const noInsets = { top: 0, right: 0, bottom: 0, left: 0 }
  const anchorAt = (left: number, top: number, width = 40, height = 40) => ({
    left,
    top,
    right: left + width,
    bottom: top + height,
  })
  const place = (over: Partial<MenuGeometryInput>) =>
    computeMenuPosition({
      viewport: screen,
      insets: noInsets,
      menu,
      anchor: anchorAt(100, 400),
      placement: 'top',
      align: 'start',
      ...over,
    })

  it.each([
    // [case, input, expected top, expected above]
    ['top fits: above the anchor, 6px gap', {}, 400 - 160 - 6, true],
    ['bottom fits: below the anchor', { placement: 'bottom' as const }, 446, false],
    ['near the top edge, "top" flips below', { anchor: anchorAt(100, 60) }, 106, false],
    [
      'near the bottom edge, "bottom" flips above',
      { placement: 'bottom' as const, anchor: anchorAt(100, 700) },
      534,
      true,
    ],
    // Neither fits: "top" stays above and is clamped to 8px from the top.
    ['no room either way keeps the placement, clamped', { menu: { width: 200, height: 700 } }, 8, true],
    [
      'the bottom inset counts as screen edge',
      { placement: 'bottom' as const, anchor: anchorAt(100, 600), insets: { ...noInsets, bottom: 60 } },
      434,
      true,
    ],
    [
      'the top inset counts as screen edge',
      { anchor: anchorAt(100, 150), insets: { ...noInsets, top: 40 } },
      196,
      false,
    ],
  ])('%s', (_name, over, top, above) => {
    const pos = place(over)
    expect(pos.top).toBe(top)
    expect(pos.placedAbove).toBe(above)
    expect(pos.originY).toBe(above ? 'bottom' : 'top')
  })

  it.each([
    // [case, anchor left, align, insets, expected left]
    ['start aligns left edges', 100, 'start' as const, noInsets, 100],
    ['end aligns right edges', 300, 'end' as const, noInsets, 140],
    ['center centres on the anchor', 180, 'center' as const, noInsets, 100],
    ['start near the right edge stays 8px inside', 350, 'start' as const, noInsets, 400 - 8 - 200],
    ['end near the left edge stays 8px inside', 0, 'end' as const, noInsets, 8],
    ['the side insets push the margin in', 390, 'start' as const, { ...noInsets, right: 30 }, 400 - 30 - 8 - 200],
  ])('%s', (_name, left, align, insets, expected) => {
    expect(place({ anchor: anchorAt(left, 400), align, insets }).left).toBe(expected)
  })

  it('opens from the bottom left of the screen without an anchor', () => {
    const pos = place({ anchor: null })
    // Above the bottom edge, then kept 8px inside the screen.
    expect(pos).toMatchObject({ top: 800 - 8 - 160, left: 8, placedAbove: true })
  })

  it('puts the transform origin at the anchor centre, clamped to the menu', () => {
    expect(place({ anchor: anchorAt(100, 400) }).originX).toBe(20)
    // An anchor partly off screen: its centre lies right of the menu.
    expect(place({ anchor: anchorAt(395, 400, 30) }).originX).toBe(200)
  })
})

describe('pull-to-refresh offset', () => {
  it.each([
    [-20, 0],
    [0, 0],
    [50, (50 * 180) / 230],
    [180, 90],
    [1000, (1000 * 180) / 1180],
  ])('finger %ipx -> indicator %fpx', (d, offset) => {
    expect(pullOffset(d)).toBeCloseTo(offset, 6)
  })

  it('stays below the resistance however far the finger goes', () => {
    expect(pullOffset(1e6)).toBeLessThan(180)
    // 50px of finger does not arm (64px); a long pull does.
    expect(pullOffset(50)).toBeLessThan(64)
    expect(pullOffset(120)).toBeGreaterThan(64)
  })
})

describe('reordering', () => {
  it.each([
    // [held index, offset, row height, count, target]
    [0, 0, 50, 4, 0],
    [0, 24, 50, 4, 0],
    [0, 26, 50, 4, 1],
    [0, 50, 50, 4, 1],
    [1, -50, 50, 4, 0],
    [1, 1000, 50, 4, 3],
    [2, -1000, 50, 4, 0],
    [1, 80, 0, 4, 1],
  ])('held %i moved %ipx (rows %ipx, %i rows) -> %i', (held, offset, height, count, target) => {
    expect(reorderTargetIndex(held, offset, height, count)).toBe(target)
  })

  it('moves one item and shifts the rows between by one', () => {
    expect(moveItem(['a', 'b', 'c', 'd'], 0, 2)).toEqual(['b', 'c', 'a', 'd'])
    expect(moveItem(['a', 'b', 'c', 'd'], 3, 1)).toEqual(['a', 'd', 'b', 'c'])
    expect([0, 1, 2, 3].map((i) => reorderShift(i, 0, 2))).toEqual([0, -1, -1, 0])
    expect([0, 1, 2, 3].map((i) => reorderShift(i, 3, 1))).toEqual([0, 1, 1, 0])
  })
})

describe('sliding indicator timing', () => {
  it.each([
    // [distance, duration, easing]
    [0, 210, 'cubic-bezier(0.34, 1.56, 0.64, 1)'],
    [10, 216, 'cubic-bezier(0.34, 1.56, 0.64, 1)'],
    [100, 267, 'cubic-bezier(0.34, 1.471, 0.64, 1)'],
    [400, 380, 'cubic-bezier(0.34, 1.236, 0.64, 1)'],
  ])('%ipx -> %ims %s', (distance, durationMs, easing) => {
    expect(slideTransition({ left: 0, width: 50 }, { left: distance, width: 50 })).toEqual({ durationMs, easing })
  })

  it('measures the larger movement of the two edges', () => {
    // Left edge moves 20, right edge 120.
    expect(slideTransition({ left: 0, width: 50 }, { left: 20, width: 150 }).durationMs).toBe(
      Math.round(210 + 0.57 * 120),
    )
  })
})
