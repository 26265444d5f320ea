// The board strip as a surface for the hand: drag and drop of cards and columns
// (resolved against what is rendered now), mouse panning of the background, and
// the double click on the background that opens a column composer at that spot.
import { ref, type Ref } from 'vue'
import {
  PAN_SLOP_PX,
  dropCardOrder,
  dropColumnOrder,
  findElementInsertionIndex,
  type BoardDragSubject,
  type BoardDropTarget,
} from '@/utils/board/dragRules'
import { useBoardDrag } from '@/composables/boardDrag'
import type { Column } from '@/types/board'

export interface BoardSurfaceOptions {
  surface: Ref<HTMLElement | null>
  strip: Ref<HTMLElement | null>
  columns: () => readonly Column[]
  reorderColumns: (columnIds: string[]) => void
  moveCard: (move: { cardId: string; toColumnId: string; cardIds: string[] }) => void
  openInlineComposer: (index: number) => void
}

/** Longest pause between the presses of one double click (desktops default to 400-500 ms). */
const CLICK_SEQUENCE_GAP_MS = 600

const COLUMN_SELECTOR = ':scope > [data-board-column]'
// The drawn rows of a column's list that hold a card (not the drop marker), in order.
const CARD_ROW_SELECTOR = '[data-card-index]'

/** The strip's columns as rendered now (the dragged one is not among them). */
const columnElements = (strip: HTMLElement | null) =>
  strip ? [...strip.querySelectorAll<HTMLElement>(COLUMN_SELECTOR)] : []

const listOf = (column: Element) => column.querySelector<HTMLElement>('[data-card-list]')

/**
 * Where among a column's cards a drop at `y` lands. Only the cards near the visible
 * part of a long column are drawn: each drawn row knows its card's index, so the
 * place found among the drawn ones maps back into the whole column.
 */
function cardIndexAt(list: HTMLElement | null, y: number): number {
  const rows = list ? [...list.querySelectorAll<HTMLElement>(CARD_ROW_SELECTOR)] : []
  if (rows.length === 0) return 0
  const at = findElementInsertionIndex(rows, y, 'y')
  return at < rows.length ? Number(rows[at].dataset.cardIndex) : Number(rows[rows.length - 1].dataset.cardIndex) + 1
}

export function useBoardSurface(options: BoardSurfaceOptions) {
  function resolve(position: { x: number; y: number }, subject: BoardDragSubject): BoardDropTarget | null {
    const columns = columnElements(options.strip.value)
    if (subject.kind === 'column') return { columnId: '', index: findElementInsertionIndex(columns, position.x, 'x') }
    for (const column of columns) {
      const box = column.getBoundingClientRect()
      if (position.x < box.left || position.x > box.right) continue
      return { columnId: column.dataset.columnId ?? '', index: cardIndexAt(listOf(column), position.y) }
    }
    return null
  }

  function cardScroller(target: BoardDropTarget): HTMLElement | null {
    const column = columnElements(options.strip.value).find((c) => c.dataset.columnId === target.columnId)
    return column ? listOf(column) : null
  }

  function onDrop(subject: BoardDragSubject, target: BoardDropTarget): void {
    // The drop's own time (its rules and the store's optimistic change), for the board benchmark.
    const start = performance.now()
    drop(subject, target)
    performance.measure?.('board:drop', { start })
  }

  function drop(subject: BoardDragSubject, target: BoardDropTarget): void {
    const columns = options.columns()
    if (subject.kind === 'column') {
      const order = dropColumnOrder(
        columns.map((c) => c.id),
        subject.id,
        target.index,
      )
      if (order) options.reorderColumns(order)
      return
    }
    const column = columns.find((c) => c.id === target.columnId)
    if (!column) return
    const cardIds = dropCardOrder(
      column.cards.map((c) => c.id),
      subject.id,
      subject.fromColumnId === column.id,
      target.index,
    )
    if (cardIds) options.moveCard({ cardId: subject.id, toColumnId: column.id, cardIds })
  }

  const drag = useBoardDrag({ surface: () => options.surface.value, resolve, cardScroller, onDrop })

  // Mouse panning of the background.
  const panning = ref(false)
  let pan: { pointerId: number; x: number; scrollLeft: number } | null = null
  // Whether the presses of the current click sequence panned: a double click whose
  // first press panned the strip is no request for a column. A press that comes long
  // after the last one starts a new sequence.
  let panned = false
  let lastPress = Number.NEGATIVE_INFINITY

  function onPointerDown(event: PointerEvent): void {
    if (event.timeStamp - lastPress > CLICK_SEQUENCE_GAP_MS) panned = false
    lastPress = event.timeStamp
    const el = options.surface.value
    if (!el || event.pointerType !== 'mouse' || event.button !== 0 || drag.dragging.value) return
    const hit = event.target as Element | null
    if (hit?.closest('[data-board-column], [data-column-composer]')) return
    // Below the client area lies the horizontal scrollbar.
    if (event.clientY >= el.getBoundingClientRect().top + el.clientTop + el.clientHeight) return
    pan = { pointerId: event.pointerId, x: event.clientX, scrollLeft: el.scrollLeft }
    try {
      el.setPointerCapture(event.pointerId)
    } catch {
      // Panning still follows the surface's own moves.
    }
  }

  function onPointerMove(event: PointerEvent): void {
    drag.onPointerMove(event)
    const el = options.surface.value
    if (!pan || !el || event.pointerId !== pan.pointerId) return
    const dx = event.clientX - pan.x
    if (!panning.value && Math.abs(dx) > PAN_SLOP_PX) {
      panning.value = true
      panned = true
    }
    if (panning.value) el.scrollLeft = pan.scrollLeft - dx
  }

  function endPan(): void {
    if (!pan) return
    try {
      options.surface.value?.releasePointerCapture(pan.pointerId)
    } catch {
      // Already released.
    }
    pan = null
    panning.value = false
  }

  function onPointerUp(event: PointerEvent): void {
    drag.onPointerUp(event)
    if (pan && event.pointerId === pan.pointerId) endPan()
  }

  function onPointerCancel(): void {
    drag.onPointerCancel()
    endPan()
  }

  function onDoubleClick(event: MouseEvent): void {
    if (panned || drag.dragging.value) return
    if ((event.target as Element | null)?.closest('[data-board-column], [data-column-composer]')) return
    options.openInlineComposer(findElementInsertionIndex(columnElements(options.strip.value), event.clientX, 'x'))
  }

  return {
    drag,
    panning,
    listeners: { pointerdown: onPointerDown, pointermove: onPointerMove, pointerup: onPointerUp, pointercancel: onPointerCancel, dblclick: onDoubleClick },
  }
}
