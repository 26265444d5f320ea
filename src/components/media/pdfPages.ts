// Which pages of a long document are drawn: those within a screen of the view
// are rendered, those beyond three screens are released, and at most a few
// canvases live at once, so memory stays flat however far the user scrolls.
export const PDF_PAGE_CAP = 500
export const PDF_MAX_LIVE_PAGES = 8
/** pdf.js's own limit for one canvas; past it a page is drawn at a lower resolution. */
export const PDF_MAX_CANVAS_PIXELS = 16_777_216
export const PDF_RENDER_MARGIN_SCREENS = 1
export const PDF_KEEP_MARGIN_SCREENS = 3
export const PDF_MAX_PIXEL_RATIO = 2

export interface PageBox {
  top: number
  height: number
}

export interface PageWindow {
  /** 1-based number of the page at the middle of the view. */
  current: number
  /** Pages to render, nearest to the current one first. */
  render: number[]
  /** Pages that may stay drawn. */
  keep: Set<number>
}

function overlapping(boxes: readonly PageBox[], from: number, to: number): number[] {
  const out: number[] = []
  // Pages are laid out top to bottom: a binary search finds the first one reaching `from`.
  let lo = 0
  let hi = boxes.length
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (boxes[mid].top + boxes[mid].height < from) lo = mid + 1
    else hi = mid
  }
  for (let i = lo; i < boxes.length && boxes[i].top <= to; i++) out.push(i + 1)
  return out
}

export function pageWindow(boxes: readonly PageBox[], viewTop: number, viewHeight: number): PageWindow {
  if (boxes.length === 0) return { current: 0, render: [], keep: new Set() }
  const middle = viewTop + viewHeight / 2
  const atMiddle = overlapping(boxes, middle, middle)
  const current = atMiddle[0] ?? (middle < boxes[0].top ? 1 : boxes.length)
  const near = overlapping(
    boxes,
    viewTop - viewHeight * PDF_RENDER_MARGIN_SCREENS,
    viewTop + viewHeight * (1 + PDF_RENDER_MARGIN_SCREENS),
  )
  const render = near.sort((a, b) => Math.abs(a - current) - Math.abs(b - current)).slice(0, PDF_MAX_LIVE_PAGES)
  const keep = new Set(
    overlapping(
      boxes,
      viewTop - viewHeight * PDF_KEEP_MARGIN_SCREENS,
      viewTop + viewHeight * (1 + PDF_KEEP_MARGIN_SCREENS),
    ),
  )
  return { current, render, keep }
}

/** Live pages to release: those outside `keep`, then the farthest while more than the cap remain. */
export function pagesToRelease(live: Iterable<number>, keep: ReadonlySet<number>, current: number): number[] {
  const all = [...live]
  const out = all.filter((n) => !keep.has(n))
  const rest = all.filter((n) => keep.has(n)).sort((a, b) => Math.abs(b - current) - Math.abs(a - current))
  while (rest.length > PDF_MAX_LIVE_PAGES) out.push(rest.shift()!)
  return out
}

/** The canvas's pixel scale: the fit scale times the pixel ratio (at most 2), lowered to stay under the pixel cap. */
export function renderScale(fitScale: number, pixelRatio: number, baseWidth: number, baseHeight: number): number {
  const ratio = Math.min(pixelRatio > 0 ? pixelRatio : 1, PDF_MAX_PIXEL_RATIO)
  let scale = fitScale * ratio
  const pixels = baseWidth * scale * baseHeight * scale
  if (pixels > PDF_MAX_CANVAS_PIXELS) scale *= Math.sqrt(PDF_MAX_CANVAS_PIXELS / pixels)
  return scale
}
