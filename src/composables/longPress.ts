// A press held for 500 ms without moving more than 10 px: the touch way to open
// a menu. The click that follows a fired press is swallowed.
import { onBeforeUnmount } from 'vue'

export const LONG_PRESS_MS = 500
export const LONG_PRESS_SLOP_PX = 10

export function useLongPress(
  onLongPress: (point: { x: number; y: number }) => void,
  enabled: () => boolean = () => true,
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
    if (!enabled()) return
    const point = { x: e.clientX, y: e.clientY }
    start = point
    timer = setTimeout(() => {
      timer = null
      swallowNextClick = true
      onLongPress(point)
    }, LONG_PRESS_MS)
  }
  function onPointerMove(e: PointerEvent): void {
    if (start && Math.hypot(e.clientX - start.x, e.clientY - start.y) > LONG_PRESS_SLOP_PX) cancel()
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
