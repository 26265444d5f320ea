// The rows of a column's card list: a tile's height before it is measured, and the
// rows to draw (those near the visible part, plus one row that must stay drawn).
import { nextTick } from 'vue'
import {
  defaultRangeExtractor,
  elementScroll,
  observeElementOffset,
  type Range,
  type Virtualizer,
} from '@tanstack/vue-virtual'
import type { Card } from '@/types/board'

/** Space between tiles, and above the first and below the last (as the list's CSS padding was). */
export const CARD_GAP_PX = 8
export const CARD_LIST_PAD_PX = 4

// The tile's type sizes at a 280 px column: characters per line of the title and
// the notes, and the line heights.
const TITLE_CHARS_PER_LINE = 30
const NOTES_CHARS_PER_LINE = 36
const TITLE_LINE_PX = 22
const NOTES_LINE_PX = 20
const TILE_PAD_PX = 16
const ROW_GAP_PX = 4
const FACTS_PX = 22
const SOURCE_PX = 48

const linesOf = (text: string, perLine: number) =>
  text.split('\n').reduce((n, line) => n + Math.max(1, Math.ceil(line.length / perLine)), 0)

/** The height a tile is drawn at before it is measured, from its texts and parts. */
export function estimateCardHeight(card: Card | undefined): number {
  if (!card) return 60
  let height = TILE_PAD_PX + linesOf(card.title, TITLE_CHARS_PER_LINE) * TITLE_LINE_PX
  if (card.description)
    height += ROW_GAP_PX + Math.min(3, linesOf(card.description, NOTES_CHARS_PER_LINE)) * NOTES_LINE_PX
  if (card.attachments.length || card.comment_count || card.assignees.length) height += ROW_GAP_PX + FACTS_PX
  if (card.source) height += ROW_GAP_PX + SOURCE_PX
  return height
}

/**
 * The rows near the visible range, plus `kept` and its neighbours when it is a row:
 * a focused tile stays drawn while it scrolls away, and Tab or Shift+Tab finds the
 * tile next to it.
 */
export function listRange(range: Range, kept: number): number[] {
  const rows = defaultRangeExtractor(range)
  if (kept < 0 || kept >= range.count) return rows
  const extra = [kept - 1, kept, kept + 1].filter((row) => row >= 0 && row < range.count)
  return [...new Set([...rows, ...extra])].sort((a, b) => a - b)
}

interface Measurer {
  measureElement(el: Element): void
}

// Rows new to any column are measured together once the render is done: reading
// each one's height as it is inserted would lay the page out again per row. A row
// already measured is not read again on later renders (a drag re-renders its
// column every frame); the virtualiser's size observer reports its changes.
const seen = new WeakSet<Element>()
let pending: [Measurer, Element][] = []

/** Queues a drawn row's first measurement after the current render. */
export function measureNewRow(virtualizer: Measurer, el: Element): void {
  if (seen.has(el)) return
  seen.add(el)
  if (pending.push([virtualizer, el]) > 1) return
  void nextTick(() => {
    const batch = pending
    pending = []
    for (const [v, row] of batch) if (row.isConnected) v.measureElement(row)
  })
}

/**
 * Reports a list's size in its own pixels (the strip's zoom scales client
 * rectangles, not these), only from the size observer, after layout: reading it
 * at once would lay out the page per column while the board is first drawn.
 */
export function observeListSize(
  instance: { scrollElement: Element | null },
  report: (rect: { width: number; height: number }) => void,
): (() => void) | undefined {
  const el = instance.scrollElement as HTMLElement | null
  if (!el || typeof ResizeObserver === 'undefined') return
  const observer = new ResizeObserver(() => report({ width: el.clientWidth, height: el.clientHeight }))
  observer.observe(el)
  return () => observer.disconnect()
}

// Lists that have scrolled at least once; any other list is at its top.
const scrolled = new WeakSet<Element>()
type ListVirtualizer = Virtualizer<HTMLElement, Element>

/** The virtualiser's scroll listener, noting that the list has moved. */
export function observeListOffset(instance: ListVirtualizer, report: (offset: number, scrolling: boolean) => void) {
  return observeElementOffset(instance, (offset, scrolling) => {
    if (instance.scrollElement) scrolled.add(instance.scrollElement)
    report(offset, scrolling)
  })
}

/**
 * The virtualiser's scroll writer. It writes the offset it holds when it takes a
 * list; for a list still at its top that write changes nothing but lays the page
 * out, once per column while the board is first drawn, so it is left out.
 */
export function scrollList(
  offset: number,
  options: { adjustments?: number; behavior?: ScrollBehavior },
  instance: ListVirtualizer,
): void {
  const el = instance.scrollElement
  if (el && !scrolled.has(el) && offset + (options.adjustments ?? 0) === 0) return
  elementScroll(offset, options, instance)
}
