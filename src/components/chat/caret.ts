// Where the caret of a text area is, and where a completion list goes beside it.
// The caret is found with a hidden mirror that lays the text out as the text
// area does; every text goes into it as text, never as markup.

export interface CaretPosition {
  top: number
  left: number
  height: number
}

const MIRRORED = [
  'direction',
  'boxSizing',
  'width',
  'overflowX',
  'overflowY',
  'borderTopWidth',
  'borderRightWidth',
  'borderBottomWidth',
  'borderLeftWidth',
  'borderStyle',
  'paddingTop',
  'paddingRight',
  'paddingBottom',
  'paddingLeft',
  'fontStyle',
  'fontVariant',
  'fontWeight',
  'fontStretch',
  'fontSize',
  'fontSizeAdjust',
  'lineHeight',
  'fontFamily',
  'textAlign',
  'textTransform',
  'textIndent',
  'textDecoration',
  'letterSpacing',
  'wordSpacing',
  'tabSize',
] as const

function px(value: string): number {
  const n = parseFloat(value)
  return Number.isFinite(n) ? n : 0
}

/** The caret at `offset` in the text area's own coordinates (before its scroll). */
export function measureCaretPosition(area: HTMLTextAreaElement, offset: number): CaretPosition {
  const style = window.getComputedStyle(area)
  const mirror = document.createElement('div')
  const m = mirror.style
  for (const prop of MIRRORED) m[prop] = style[prop]
  m.position = 'absolute'
  m.visibility = 'hidden'
  m.top = '0'
  m.left = '-9999px'
  m.whiteSpace = 'pre-wrap'
  m.overflowWrap = 'break-word'
  m.wordBreak = 'break-word'
  const text = area.value
  mirror.textContent = text.slice(0, offset)
  const marker = document.createElement('span')
  marker.textContent = text.slice(offset) || '.'
  mirror.appendChild(marker)
  document.body.appendChild(mirror)
  try {
    const fontSize = px(style.fontSize) || 16
    const lineHeight = px(style.lineHeight)
    return {
      top: marker.offsetTop + px(style.borderTopWidth),
      left: marker.offsetLeft + px(style.borderLeftWidth),
      height: lineHeight > 0 ? lineHeight : fontSize * 1.2,
    }
  } finally {
    mirror.remove()
  }
}

export const POPUP_GAP_PX = 4
export const POPUP_EDGE_PX = 8
export const CARET_POPUP_MAX_WIDTH_PX = 240

export interface AnchorBox {
  top: number
  left: number
  bottom: number
  width: number
  scrollTop: number
}

export interface PopupPlacement {
  left: number
  width: number
  /** Set when the list goes below the caret line. */
  top?: number
  /** Set when it goes above: the distance from the window's bottom edge. */
  bottom?: number
}

/** The fixed position of a completion list at the caret (or at its field without a caret measure). */
export function placeAtCaret(
  anchor: AnchorBox,
  caret: CaretPosition | null,
  viewport: { width: number; height: number },
  listHeight: number,
  placement: 'top' | 'bottom',
): PopupPlacement {
  const lineTop = caret ? anchor.top + caret.top - anchor.scrollTop : anchor.top
  const lineBottom = caret ? lineTop + caret.height : anchor.bottom
  const width = Math.max(
    0,
    Math.min(
      caret ? Math.min(anchor.width, CARET_POPUP_MAX_WIDTH_PX) : anchor.width,
      viewport.width - 2 * POPUP_EDGE_PX,
    ),
  )
  const wanted = caret ? anchor.left + caret.left : anchor.left
  const left = Math.min(
    Math.max(POPUP_EDGE_PX, wanted),
    Math.max(POPUP_EDGE_PX, viewport.width - POPUP_EDGE_PX - width),
  )
  const below = viewport.height - lineBottom - POPUP_GAP_PX - POPUP_EDGE_PX
  const above = lineTop - POPUP_GAP_PX - POPUP_EDGE_PX
  const goBelow =
    placement === 'bottom' ? below >= listHeight || above < listHeight : above < listHeight && below >= listHeight
  return goBelow
    ? { left, width, top: lineBottom + POPUP_GAP_PX }
    : { left, width, bottom: viewport.height - lineTop + POPUP_GAP_PX }
}
