// The board strip's zoom, 40 % to 150 %: stepped (buttons, keys, a wheel notch),
// continuous (a trackpad's fine wheel, a pinch). Every change keeps the content
// under its anchor x where it was, so zooming at the pointer zooms at the pointer.
import { nextTick, onScopeDispose, readonly, ref, watch } from 'vue'

export const BOARD_ZOOM_MIN = 0.4
export const BOARD_ZOOM_MAX = 1.5
export const BOARD_ZOOM_STEPS = [0.4, 0.5, 0.67, 0.8, 0.9, 1, 1.1, 1.25, 1.5] as const
export const ZOOM_ANIMATION_MS = 240
export const WHEEL_ZOOM_STEP_DELTA = 50

export const clampZoom = (v: number) => Math.min(Math.max(v, BOARD_ZOOM_MIN), BOARD_ZOOM_MAX)
export const easeOutCubic = (t: number) => 1 - (1 - t) ** 3

/** The next step above (+1) or below (-1) `from`; the end of the range when there is none. */
export function nextZoomStep(from: number, direction: 1 | -1): number {
  if (direction > 0) return BOARD_ZOOM_STEPS.find((s) => s > from + 0.001) ?? BOARD_ZOOM_MAX
  for (let i = BOARD_ZOOM_STEPS.length - 1; i >= 0; i--) if (BOARD_ZOOM_STEPS[i] < from - 0.001) return BOARD_ZOOM_STEPS[i]
  return BOARD_ZOOM_MIN
}

/** The scroll offset that keeps the content under `offset` (px from the surface's left) in place. */
export function anchoredScrollLeft(scrollLeft: number, offset: number, oldScale: number, newScale: number): number {
  return ((scrollLeft + offset) / oldScale) * newScale - offset
}

/** What a Ctrl+wheel event asks for: a step, a factor, or nothing. */
export function wheelZoom(deltaY: number, deltaMode: number): { step: 1 | -1 } | { factor: number } | null {
  if (deltaMode !== 0 || Math.abs(deltaY) >= WHEEL_ZOOM_STEP_DELTA) {
    if (deltaY === 0) return null
    return { step: deltaY < 0 ? 1 : -1 }
  }
  return { factor: Math.exp(-deltaY * 0.01) }
}

export interface BoardZoomOptions {
  surface: () => HTMLElement | null
  onPinchStart?: () => void
}

const reducedMotion = () =>
  typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches

export function useBoardZoom(options: BoardZoomOptions) {
  const scale = ref(1)
  let goal = 1
  let frame = 0
  let pinch: { distance: number; scale: number } | null = null

  function cancelAnimation(): void {
    if (frame) cancelAnimationFrame(frame)
    frame = 0
  }

  /** Shows `v`; after the render, scrolls so the content under the anchor stays put. */
  function apply(v: number, anchorX?: number): void {
    const old = scale.value
    if (v === old) return
    const el = options.surface()
    scale.value = v
    if (!el) return
    const box = el.getBoundingClientRect()
    const offset = (anchorX ?? box.left + box.width / 2) - box.left
    const left = el.scrollLeft
    void nextTick(() => {
      el.scrollLeft = anchoredScrollLeft(left, offset, old, v)
    })
  }

  function animateTo(v: number, anchorX?: number): void {
    cancelAnimation()
    goal = clampZoom(v)
    if (reducedMotion()) {
      apply(goal, anchorX)
      return
    }
    const from = scale.value
    const to = goal
    const begin = performance.now()
    const step = (now: number) => {
      const t = Math.min((now - begin) / ZOOM_ANIMATION_MS, 1)
      apply(from + (to - from) * easeOutCubic(t), anchorX)
      frame = t < 1 ? requestAnimationFrame(step) : 0
    }
    frame = requestAnimationFrame(step)
  }

  function setNow(v: number, anchorX?: number): void {
    cancelAnimation()
    goal = clampZoom(v)
    apply(goal, anchorX)
  }

  // Steps count from where the zoom is going, so quick repeats keep advancing.
  const zoomIn = (anchorX?: number) => animateTo(nextZoomStep(goal, 1), anchorX)
  const zoomOut = (anchorX?: number) => animateTo(nextZoomStep(goal, -1), anchorX)
  const toggle = () => animateTo(scale.value < 1 ? 1 : 0.5)
  const reset = () => animateTo(1)

  function onWheel(event: WheelEvent): void {
    if (!event.ctrlKey) return
    event.preventDefault()
    const ask = wheelZoom(event.deltaY, event.deltaMode)
    if (!ask) return
    if ('step' in ask) animateTo(nextZoomStep(goal, ask.step), event.clientX)
    else setNow(scale.value * ask.factor, event.clientX)
  }

  const distance = (a: Touch, b: Touch) => Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY)

  function onTouchStart(event: TouchEvent): void {
    if (event.touches.length !== 2) return
    pinch = { distance: distance(event.touches[0], event.touches[1]), scale: scale.value }
    cancelAnimation()
    goal = scale.value
    options.onPinchStart?.()
  }

  function onTouchMove(event: TouchEvent): void {
    if (!pinch || event.touches.length < 2) return
    event.preventDefault()
    const [a, b] = [event.touches[0], event.touches[1]]
    if (pinch.distance > 0) setNow((pinch.scale * distance(a, b)) / pinch.distance, (a.clientX + b.clientX) / 2)
  }

  function onTouchEnd(event: TouchEvent): void {
    if (event.touches.length < 2) pinch = null
  }

  let host: HTMLElement | null = null
  function detach(): void {
    if (!host) return
    host.removeEventListener('wheel', onWheel)
    host.removeEventListener('touchstart', onTouchStart)
    host.removeEventListener('touchmove', onTouchMove)
    host.removeEventListener('touchend', onTouchEnd)
    host.removeEventListener('touchcancel', onTouchEnd)
    host = null
  }
  watch(
    options.surface,
    (el) => {
      detach()
      if (!el) return
      host = el
      el.addEventListener('wheel', onWheel, { passive: false })
      el.addEventListener('touchstart', onTouchStart, { passive: true })
      el.addEventListener('touchmove', onTouchMove, { passive: false })
      el.addEventListener('touchend', onTouchEnd, { passive: true })
      el.addEventListener('touchcancel', onTouchEnd, { passive: true })
    },
    { immediate: true, flush: 'post' },
  )

  onScopeDispose(() => {
    detach()
    cancelAnimation()
  })

  return { scale: readonly(scale), toggle, zoomIn, zoomOut, reset, onWheel }
}
