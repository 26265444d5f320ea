// A press held for 500 ms without moving away: the touch way to open a menu. The
// click that ends a fired press is swallowed. Media blocks allow 10 px in any
// direction; list rows 8 px on either axis.
import { onBeforeUnmount } from 'vue'

export const LONG_PRESS_MS = 500
/** How far a list row's press may move on either axis. */
export const LONG_PRESS_SLOP_PX = 8
/** How far a media block's press may move from where it started. */
export const MEDIA_LONG_PRESS_SLOP_PX = 10

export interface LongPressOptions {
  /** "axis": cancelled past `slopPx` on either axis; "distance": past `slopPx` from the start. */
  slop?: 'axis' | 'distance'
  slopPx?: number
}

export function useLongPress(
  onLongPress: (point: { x: number; y: number }) => void,
  enabled: () => boolean = () => true,
  { slop = 'distance', slopPx = MEDIA_LONG_PRESS_SLOP_PX }: LongPressOptions = {},
) {
  let timer: ReturnType<typeof setTimeout> | null = null
  let start: { x: number; y: number } | null = null
  let swallowNextClick = false

  function cancel(): void {
    if (timer) clearTimeout(timer)
    timer = null
    start = null
  }
  function onPointerDown(e: PointerEvent): void {
    cancel()
    swallowNextClick = false
    // Other buttons have menus of their own (the context menu).
    if (!enabled() || e.button !== 0) return
    const point = { x: e.clientX, y: e.clientY }
    start = point
    timer = setTimeout(() => {
      timer = null
      swallowNextClick = true
      onLongPress(point)
    }, LONG_PRESS_MS)
  }
  function onPointerMove(e: PointerEvent): void {
    if (!start) return
    const dx = Math.abs(e.clientX - start.x)
    const dy = Math.abs(e.clientY - start.y)
    if ((slop === 'axis' ? Math.max(dx, dy) : Math.hypot(dx, dy)) > slopPx) cancel()
  }
  /** Capture-phase click: stops the tap that ended a long press from opening anything. */
  function onClickCapture(e: Event): void {
    if (!swallowNextClick) return
    swallowNextClick = false
    e.stopPropagation()
    e.preventDefault()
  }
  onBeforeUnmount(cancel)

  return {
    listeners: {
      onPointerdown: onPointerDown,
      onPointermove: onPointerMove,
      onPointerup: cancel,
      onPointerleave: cancel,
      onPointercancel: cancel,
      onClickCapture,
    },
    cancel,
  }
}
