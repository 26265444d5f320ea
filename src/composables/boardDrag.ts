// Dragging cards and columns on a board with mouse, pen or touch. A press arms;
// a mouse or pen starts past a small slop, a touch only after a still hold (so a
// swipe still scrolls). While dragging, moves are coalesced into one animation
// frame that first measures (the drop target, the scroller's box) and then writes
// (the ghost, the target, the edge scroll), so a frame forces at most one layout.
import { onScopeDispose, readonly, ref, shallowRef, watch } from 'vue'
import {
  CLICK_SUPPRESS_MS,
  MOUSE_DRAG_SLOP_PX,
  TOUCH_DRAG_SLOP_PX,
  TOUCH_HOLD_MS,
  edgeScrollDelta,
  type BoardDragSubject,
  type BoardDropTarget,
} from '@/utils/board/dragRules'
import { hapticImpact } from '@/services/haptics'

export interface DragGhost {
  x: number
  y: number
  width: number
  height: number
}

export interface BoardDragOptions {
  surface: () => HTMLElement | null
  resolve: (position: { x: number; y: number }, subject: BoardDragSubject) => BoardDropTarget | null
  cardScroller: (target: BoardDropTarget) => HTMLElement | null
  onDrop: (subject: BoardDragSubject, target: BoardDropTarget) => void
}

interface Armed {
  pointerId: number
  x: number
  y: number
  subject: BoardDragSubject
  element: HTMLElement
  touch: boolean
  grabX: number
  grabY: number
  width: number
  height: number
}

export function useBoardDrag(options: BoardDragOptions) {
  const subject = shallowRef<BoardDragSubject | null>(null)
  const target = shallowRef<BoardDropTarget | null>(null)
  const ghost = shallowRef<DragGhost | null>(null)
  const dragging = ref(false)
  const draggingId = ref('')

  let press: Armed | null = null
  let active: Armed | null = null
  let holdTimer: ReturnType<typeof setTimeout> | null = null
  let frame = 0
  let last = { x: 0, y: 0 }
  let swallowClick: (() => void) | null = null

  function clearHold(): void {
    if (holdTimer !== null) clearTimeout(holdTimer)
    holdTimer = null
  }

  function arm(event: PointerEvent, what: BoardDragSubject, element: HTMLElement, opts: { immediate?: boolean } = {}) {
    if (press || active) return
    const box = element.getBoundingClientRect()
    press = {
      pointerId: event.pointerId,
      x: event.clientX,
      y: event.clientY,
      subject: what,
      element,
      touch: event.pointerType === 'touch',
      grabX: event.clientX - box.left,
      grabY: event.clientY - box.top,
      width: box.width,
      height: box.height,
    }
    if (opts.immediate) {
      event.preventDefault()
      start()
    } else if (press.touch) {
      holdTimer = setTimeout(start, TOUCH_HOLD_MS)
    }
  }

  function start(): void {
    clearHold()
    const p = press
    if (!p) return
    press = null
    active = p
    last = { x: p.x, y: p.y }
    subject.value = p.subject
    target.value = null
    ghost.value = { x: p.x - p.grabX, y: p.y - p.grabY, width: p.width, height: p.height }
    dragging.value = true
    draggingId.value = p.subject.id
    try {
      options.surface()?.setPointerCapture(p.pointerId)
    } catch {
      // The pointer may already be gone; the drag still follows the surface's moves.
    }
    hapticImpact('medium')
  }

  function onFrame(): void {
    frame = 0
    const a = active
    if (!a) return
    const pos = last
    // Measure everything first…
    const next = options.resolve(pos, a.subject)
    let scroller: HTMLElement | null = null
    let delta = 0
    if (a.subject.kind === 'column') {
      scroller = options.surface()
      if (scroller) {
        const r = scroller.getBoundingClientRect()
        delta = edgeScrollDelta(pos.x, r.left, r.right)
      }
    } else if (next) {
      scroller = options.cardScroller(next)
      if (scroller) {
        const r = scroller.getBoundingClientRect()
        delta = edgeScrollDelta(pos.y, r.top, r.bottom)
      }
    }
    // …then write.
    ghost.value = { x: pos.x - a.grabX, y: pos.y - a.grabY, width: a.width, height: a.height }
    const cur = target.value
    if (!next || !cur || next.columnId !== cur.columnId || next.index !== cur.index) target.value = next
    if (scroller && delta) {
      if (a.subject.kind === 'column') scroller.scrollLeft += delta
      else scroller.scrollTop += delta
    }
  }

  function onPointerMove(event: PointerEvent): void {
    if (active) {
      if (event.pointerId !== active.pointerId) return
      last = { x: event.clientX, y: event.clientY }
      if (!frame) frame = requestAnimationFrame(onFrame)
      return
    }
    const p = press
    if (!p || event.pointerId !== p.pointerId) return
    const slop = p.touch ? TOUCH_DRAG_SLOP_PX : MOUSE_DRAG_SLOP_PX
    if (Math.abs(event.clientX - p.x) <= slop && Math.abs(event.clientY - p.y) <= slop) return
    if (p.touch) disarm()
    else start()
  }

  function disarm(): void {
    clearHold()
    press = null
  }

  function suppressNextClick(): void {
    swallowClick?.()
    const onClick = (event: Event) => {
      event.preventDefault()
      event.stopPropagation()
      done()
    }
    const timer = setTimeout(() => done(), CLICK_SUPPRESS_MS)
    const done = () => {
      clearTimeout(timer)
      document.removeEventListener('click', onClick, true)
      swallowClick = null
    }
    document.addEventListener('click', onClick, { capture: true, once: true })
    swallowClick = done
  }

  /** Ends a running drag; answers what it held. */
  function finish(): { subject: BoardDragSubject | null; target: BoardDropTarget | null } {
    const a = active
    const ended = { subject: subject.value, target: target.value }
    if (a) {
      try {
        options.surface()?.releasePointerCapture(a.pointerId)
      } catch {
        // Already released.
      }
    }
    if (frame) cancelAnimationFrame(frame)
    frame = 0
    active = null
    subject.value = null
    target.value = null
    ghost.value = null
    dragging.value = false
    draggingId.value = ''
    return ended
  }

  function onPointerUp(event: PointerEvent): void {
    if (active) {
      if (event.pointerId !== active.pointerId) return
      const ended = finish()
      suppressNextClick()
      if (ended.subject && ended.target) options.onDrop(ended.subject, ended.target)
      return
    }
    if (press && event.pointerId === press.pointerId) disarm()
  }

  function onPointerCancel(): void {
    if (active) {
      finish()
      suppressNextClick()
    }
    disarm()
  }

  // A touch drag must not scroll the page underneath; the listener follows the surface element.
  const preventTouch = (event: TouchEvent) => {
    if (active) event.preventDefault()
  }
  let touchHost: HTMLElement | null = null
  watch(
    options.surface,
    (el) => {
      touchHost?.removeEventListener('touchmove', preventTouch)
      touchHost = el
      el?.addEventListener('touchmove', preventTouch, { passive: false })
    },
    { immediate: true, flush: 'post' },
  )

  onScopeDispose(() => {
    touchHost?.removeEventListener('touchmove', preventTouch)
    touchHost = null
    if (frame) cancelAnimationFrame(frame)
    frame = 0
    clearHold()
    swallowClick?.()
    press = null
    active = null
  })

  return {
    subject: readonly(subject),
    target: readonly(target),
    ghost: readonly(ghost),
    dragging: readonly(dragging),
    draggingId: readonly(draggingId),
    arm,
    onPointerMove,
    onPointerUp,
    onPointerCancel,
  }
}
