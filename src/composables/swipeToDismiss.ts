// Dragging an overlay down to close it: the gesture waits for a clear first
// direction, follows the pointer once per frame, and either closes (the offset
// stays for the exit animation to start from) or springs back to rest.
import { computed, onBeforeUnmount, ref, type Ref } from 'vue'

export const SWIPE_DISMISS_THRESHOLD_PX = 120
export const SWIPE_SLOP_PX = 5
export const SPRING_BACK_MS = 220
export const SPRING_BACK_EASING = 'cubic-bezier(0.22, 0.61, 0.36, 1)'

export interface SwipeToDismissOptions {
  threshold?: number
  trackEl: Ref<HTMLElement | null>
  shouldStart?: (event: PointerEvent) => boolean
  onDismiss: () => void
}

type Point = { x: number; y: number }

export function useSwipeToDismiss(options: SwipeToDismissOptions) {
  const threshold = options.threshold ?? SWIPE_DISMISS_THRESHOLD_PX
  const dragging = ref(false)
  const dragY = ref(0)
  const didDrag = ref(false)
  const progress = computed(() => Math.min(1, dragY.value / (2 * threshold)))
  const transform = computed(() => (dragY.value > 0 ? `translate3d(0px, ${dragY.value}px, 0)` : 'none'))

  let start: Point | null = null
  let waiting = false
  let frame = 0
  let nextY = 0
  let spring: Animation | null = null

  function stopSpring(): void {
    spring?.cancel()
    spring = null
  }

  function dropFrame(): void {
    if (frame) cancelAnimationFrame(frame)
    frame = 0
  }

  function onPointerDown(e: PointerEvent): void {
    didDrag.value = false
    stopSpring()
    if (options.shouldStart && !options.shouldStart(e)) return
    start = { x: e.clientX, y: e.clientY }
    waiting = true
  }

  function onPointerMove(e: PointerEvent): void {
    if (!start) return
    if (waiting) {
      const dx = e.clientX - start.x
      const dy = e.clientY - start.y
      if (dx * dx + dy * dy < SWIPE_SLOP_PX * SWIPE_SLOP_PX) return
      waiting = false
      if (dy > 0 && Math.abs(dy) > Math.abs(dx)) {
        start = { x: e.clientX, y: e.clientY }
        dragging.value = true
        didDrag.value = true
      } else {
        start = null
      }
      return
    }
    if (!dragging.value) return
    if (e.cancelable) e.preventDefault()
    nextY = Math.max(0, e.clientY - start.y)
    if (frame) return
    frame = requestAnimationFrame(() => {
      frame = 0
      if (dragging.value) dragY.value = nextY
    })
  }

  function onPointerEnd(): void {
    waiting = false
    start = null
    if (!dragging.value) return
    dropFrame()
    // The last move may still be waiting for its frame.
    dragY.value = nextY
    if (dragY.value > threshold) {
      options.onDismiss()
      return
    }
    dragging.value = false
    const from = dragY.value
    dragY.value = 0
    const el = options.trackEl.value
    if (el && typeof el.animate === 'function' && from > 0) {
      spring = el.animate(
        [{ transform: `translate3d(0px, ${from}px, 0)` }, { transform: 'translate3d(0px, 0px, 0)' }],
        {
          duration: SPRING_BACK_MS,
          easing: SPRING_BACK_EASING,
        },
      )
    }
  }

  function cancel(): void {
    waiting = false
    start = null
    dropFrame()
    stopSpring()
    dragging.value = false
    dragY.value = 0
    nextY = 0
  }

  onBeforeUnmount(() => {
    dropFrame()
    stopSpring()
  })

  return { dragging, dragY, progress, transform, didDrag, onPointerDown, onPointerMove, onPointerEnd, cancel }
}
