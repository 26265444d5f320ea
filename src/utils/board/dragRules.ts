// The geometry and rules of board drag and drop, free of Vue: where a pointer
// falls among a list of boxes, and what order a drop makes (null: nothing to send).

export const DRAG_EDGE_PX = 56
export const DRAG_SCROLL_STEP_PX = 12
export const MOUSE_DRAG_SLOP_PX = 5
export const TOUCH_HOLD_MS = 400
export const TOUCH_DRAG_SLOP_PX = 8
export const CLICK_SUPPRESS_MS = 400
export const PAN_SLOP_PX = 5

export type BoardDragSubject = { id: string; kind: 'card'; fromColumnId: string } | { id: string; kind: 'column' }

/** Where a drop lands; columnId is empty for a column drag. */
export interface BoardDropTarget {
  columnId: string
  index: number
}

export interface Box {
  left: number
  top: number
  width: number
  height: number
}

/** The index of the first box whose midpoint on the axis lies past the coordinate; the count when none does. */
export function findInsertionIndex(boxes: readonly Box[], coordinate: number, axis: 'x' | 'y'): number {
  for (let i = 0; i < boxes.length; i++) {
    const b = boxes[i]
    const mid = axis === 'x' ? b.left + b.width / 2 : b.top + b.height / 2
    if (mid > coordinate) return i
  }
  return boxes.length
}

/** The same for elements, measured now. */
export function findElementInsertionIndex(elements: readonly Element[], coordinate: number, axis: 'x' | 'y'): number {
  return findInsertionIndex(
    elements.map((el) => el.getBoundingClientRect()),
    coordinate,
    axis,
  )
}

const clamp = (n: number, lo: number, hi: number) => Math.min(Math.max(n, lo), hi)

/** The index a drop marker shows at in a list of `count` items. */
export const clampDropIndex = (index: number, count: number) => clamp(Math.round(index), 0, count)

/** The full column order after dropping `columnId` at `index` of the others; null when it stays where it is. */
export function dropColumnOrder(columnIds: readonly string[], columnId: string, index: number): string[] | null {
  const present = columnIds.indexOf(columnId)
  if (present < 0) return null
  const rest = columnIds.filter((id) => id !== columnId)
  const at = clampDropIndex(index, rest.length)
  if (at === present) return null
  rest.splice(at, 0, columnId)
  return rest
}

/**
 * The target column's full card order after dropping `cardId` at `index` among its
 * other cards; null when the card came from that column and keeps its place.
 */
export function dropCardOrder(
  targetCardIds: readonly string[],
  cardId: string,
  sameColumn: boolean,
  index: number,
): string[] | null {
  const rest = targetCardIds.filter((id) => id !== cardId)
  const at = clampDropIndex(index, rest.length)
  if (sameColumn && at === targetCardIds.indexOf(cardId)) return null
  rest.splice(at, 0, cardId)
  return rest
}

/** The order after swapping the item at `index` with its neighbour `step` away; null when out of range. */
export function swapOrder(ids: readonly string[], index: number, step: -1 | 1): string[] | null {
  const other = index + step
  if (index < 0 || index >= ids.length || other < 0 || other >= ids.length) return null
  const next = [...ids]
  ;[next[index], next[other]] = [next[other], next[index]]
  return next
}

/** How far an edge zone scrolls: -step near the start, +step near the end, else 0. */
export function edgeScrollDelta(position: number, start: number, end: number): number {
  if (position - start < DRAG_EDGE_PX) return -DRAG_SCROLL_STEP_PX
  if (end - position < DRAG_EDGE_PX) return DRAG_SCROLL_STEP_PX
  return 0
}
