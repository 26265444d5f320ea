// The arithmetic of the kit's touch gestures: pull to refresh, row reordering
// and where a sheet drag may begin.
import { PULL_REFRESH_RESISTANCE_PX } from './constants'

/** Indicator offset for a finger travel d: a rubber band that approaches the resistance. */
export function pullOffset(distance: number): number {
  if (!(distance > 0)) return 0
  return (distance * PULL_REFRESH_RESISTANCE_PX) / (distance + PULL_REFRESH_RESISTANCE_PX)
}

/** The index a held row would drop at, after moving `offset` pixels. */
export function reorderTargetIndex(heldIndex: number, offset: number, rowHeight: number, count: number): number {
  if (count <= 0) return 0
  const steps = rowHeight > 0 ? Math.round(offset / rowHeight) : 0
  return Math.max(0, Math.min(count - 1, heldIndex + steps))
}

/** The list with the item at `from` moved to `to`. */
export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  const next = [...list]
  const [item] = next.splice(from, 1)
  next.splice(to, 0, item)
  return next
}

/**
 * How far a row at `index` shifts (in rows) while the held row at `from` hovers
 * over `to`: the rows between make room by one row.
 */
export function reorderShift(index: number, from: number, to: number): number {
  if (from < to && index > from && index <= to) return -1
  if (to < from && index >= to && index < from) return 1
  return 0
}

const NO_DRAG_SELECTOR = 'input, textarea, select, button, a, label, [contenteditable]:not([contenteditable="false"])'

/** A drag must not start on a control the user means to use. */
export function isDragExcludedTarget(target: EventTarget | null, within: Element | null): boolean {
  if (!(target instanceof Element)) return false
  const hit = target.closest(NO_DRAG_SELECTOR)
  return hit !== null && (within === null || within.contains(hit))
}
