// Going back with a finger: a swipe from the left edge of the screen, or, where
// the screen allows it, a rightward drag anywhere on it. With drag handlers the
// gesture follows the finger and commits on release by distance or speed;
// without them an edge swipe commits once it has travelled far enough, quickly.
import { Capacitor } from '@capacitor/core'
import { dispatchBackButton } from '@/services/backButton'

export const SWIPE_EDGE_PX = 20
export const SWIPE_MIN_DISTANCE_PX = 60
export const SWIPE_MAX_DURATION_MS = 600
export const SWIPE_DRAG_START_PX = 10
export const SWIPE_COMMIT_FRACTION = 0.35
export const SWIPE_COMMIT_SPEED = 0.5
export const SWIPE_SURFACE_SLOP_PX = 16
export const SWIPE_HORIZONTAL_RATIO = 1.5
export const SWIPE_MIN_COMMIT_PX = 40
export const SWIPE_CLICK_GUARD_MS = 400

export const SWIPE_PANEL_ATTR = 'data-swipe-back-panel'
export const SWIPE_IGNORE_ATTR = 'data-swipe-back-ignore'

export interface SwipeBackOptions {
  edgePx?: number
  minDistancePx?: number
  maxDurationMs?: number
  onBack?: () => void | Promise<void>
  /** The panel the swipe belongs to; with a getter but no element nothing swipes. */
  panel?: () => HTMLElement | null | undefined
  /** May the swipe start anywhere, not only at the edge. */
  fullSurface?: () => boolean
  canDrag?: () => boolean
  onDragMove?: (distance: number) => void
  onDragCancel?: () => void
  onDragCommit?: () => void
  /** Tests stand in for the platform here. */
  platform?: () => string
}

const IGNORED_SELECTOR = `input, textarea, [contenteditable=""], [contenteditable="true"], [${SWIPE_IGNORE_ATTR}]`

function isIgnoredTarget(el: Element): boolean {
  return el.closest(IGNORED_SELECTOR) !== null
}

interface Track {
  edge: boolean
  startX: number
  startY: number
  startTime: number
  lastX: number
  lastTime: number
  speed: number
  decided: boolean
  dragging: boolean
  left: number
  width: number
}

/** Installs the gesture on the document; the remover takes it off again. */
export function installSwipeBack(options: SwipeBackOptions = {}): () => void {
  if (typeof document === 'undefined') return () => undefined
  const edgePx = options.edgePx ?? SWIPE_EDGE_PX
  const minDistance = options.minDistancePx ?? SWIPE_MIN_DISTANCE_PX
  const maxDuration = options.maxDurationMs ?? SWIPE_MAX_DURATION_MS
  const onBack = options.onBack ?? dispatchBackButton
  const platform = options.platform ?? (() => Capacitor.getPlatform())
  const canDrag = options.canDrag ?? (() => true)

  let track: Track | null = null
  let committed = false
  let guardTimer: ReturnType<typeof setTimeout> | null = null

  function dropGuard(): void {
    if (!guardTimer) return
    clearTimeout(guardTimer)
    guardTimer = null
    document.removeEventListener('click', swallowClick, true)
  }
  function swallowClick(e: Event): void {
    e.stopPropagation()
    e.preventDefault()
    dropGuard()
  }
  function armGuard(): void {
    dropGuard()
    document.addEventListener('click', swallowClick, true)
    guardTimer = setTimeout(dropGuard, SWIPE_CLICK_GUARD_MS)
  }

  function reset(): void {
    if (track?.dragging) options.onDragCancel?.()
    track = null
    committed = false
  }

  function back(): void {
    void Promise.resolve(onBack()).catch(() => undefined)
  }

  function onStart(e: TouchEvent): void {
    dropGuard()
    track = null
    committed = false
    const target = e.target
    if (e.touches.length !== 1 || !(target instanceof Element)) return
    const owner = target.closest(`[${SWIPE_PANEL_ATTR}]`)
    let areaLeft = 0
    let areaWidth = window.innerWidth
    if (options.panel) {
      const panel = options.panel()
      if (!panel || owner !== panel) return
      const rect = panel.getBoundingClientRect()
      if (rect.width > 0) {
        areaLeft = rect.left
        areaWidth = rect.width
      }
    } else if (owner) {
      return
    }
    const touch = e.touches[0]!
    const fromLeft = touch.clientX - areaLeft
    const edge = fromLeft >= 0 && fromLeft <= edgePx
    if (edge && platform() === 'android') return
    if (!edge && !options.fullSurface?.()) return
    if (isIgnoredTarget(target)) return
    const now = e.timeStamp
    track = {
      edge,
      startX: touch.clientX,
      startY: touch.clientY,
      startTime: now,
      lastX: touch.clientX,
      lastTime: now,
      speed: 0,
      decided: edge,
      dragging: false,
      left: areaLeft,
      width: areaWidth,
    }
  }

  function onMove(e: TouchEvent): void {
    const t = track
    if (!t || committed) return
    if (e.touches.length !== 1) return reset()
    const touch = e.touches[0]!
    const dx = touch.clientX - t.startX
    const dy = touch.clientY - t.startY
    if (!t.decided) {
      if (Math.abs(dx) <= SWIPE_SURFACE_SLOP_PX && Math.abs(dy) <= SWIPE_SURFACE_SLOP_PX) return
      if (!(dx > SWIPE_SURFACE_SLOP_PX && Math.abs(dx) >= SWIPE_HORIZONTAL_RATIO * Math.abs(dy))) return reset()
      t.decided = true
    }
    if (Math.hypot(dx, dy) > SWIPE_DRAG_START_PX && Math.abs(dy) > Math.abs(dx)) return reset()
    const now = e.timeStamp
    if (now > t.lastTime) t.speed = (touch.clientX - t.lastX) / (now - t.lastTime)
    t.lastX = touch.clientX
    t.lastTime = now
    if (options.onDragMove && canDrag()) {
      if (!t.dragging && dx > SWIPE_DRAG_START_PX) t.dragging = true
      if (t.dragging) options.onDragMove(Math.max(0, dx))
      return
    }
    if (!t.edge || dx < minDistance) return
    if (now - t.startTime > maxDuration) {
      track = null
      return
    }
    committed = true
    console.info('[backButton] edge swipe')
    armGuard()
    back()
  }

  function onEnd(): void {
    const t = track
    if (!t || !t.dragging || committed) {
      track = null
      committed = false
      return
    }
    track = null
    const travel = Math.max(0, t.lastX - t.startX)
    const byWidth = SWIPE_COMMIT_FRACTION * t.width
    const commitAt = t.edge
      ? byWidth
      : Math.max(SWIPE_MIN_COMMIT_PX, Math.min(byWidth, SWIPE_COMMIT_FRACTION * (t.left + t.width - t.startX)))
    armGuard()
    if (travel > commitAt || (t.speed > SWIPE_COMMIT_SPEED && travel > minDistance)) {
      console.info('[backButton] swipe back committed')
      options.onDragCommit?.()
      back()
    } else {
      options.onDragCancel?.()
    }
  }

  const passive = { capture: true, passive: true } as const
  document.addEventListener('touchstart', onStart, passive)
  document.addEventListener('touchmove', onMove, passive)
  document.addEventListener('touchend', onEnd, passive)
  document.addEventListener('touchcancel', reset, passive)
  return () => {
    document.removeEventListener('touchstart', onStart, passive)
    document.removeEventListener('touchmove', onMove, passive)
    document.removeEventListener('touchend', onEnd, passive)
    document.removeEventListener('touchcancel', reset, passive)
    dropGuard()
    track = null
  }
}
