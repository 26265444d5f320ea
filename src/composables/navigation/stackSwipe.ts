// The phone's route stack dragged back by a finger: it follows the finger
// without a transition, then slides off to the right when the swipe commits or
// back into place when it does not, and is left without a transform after.
import { hasBackButtonInterceptors } from '@/services/backButton'
import { getParentRoute, isOverlayRoute } from '@/utils/navigation/graph'
import { installSwipeBack } from '../swipeBack'

export const STACK_SLIDE_MS = 220
const STACK_SLIDE_CURVE = 'cubic-bezier(0.32, 0.72, 0.35, 1)'

/** A drag may take the screen back when nothing open takes the back action and the screen has a parent. */
export function canSwipeBack(pattern: string): boolean {
  return !hasBackButtonInterceptors() && getParentRoute(pattern) !== null
}

/** Installs the gesture for the stack element; the remover takes it off again. */
export function installStackSwipeBack(stack: () => HTMLElement | null, pattern: () => string): () => void {
  let settle: ReturnType<typeof setTimeout> | null = null
  const stopSettle = () => {
    if (settle) clearTimeout(settle)
    settle = null
  }
  function slideTo(offset: string): void {
    const el = stack()
    if (!el) return
    stopSettle()
    el.style.transition = `transform ${STACK_SLIDE_MS}ms ${STACK_SLIDE_CURVE}`
    el.style.transform = `translateX(${offset})`
    settle = setTimeout(() => {
      settle = null
      el.style.removeProperty('transition')
      el.style.removeProperty('transform')
    }, STACK_SLIDE_MS)
  }
  const remove = installSwipeBack({
    // Over a screen that slid in above a tab, the drag may start anywhere on it.
    fullSurface: () => isOverlayRoute(pattern()),
    canDrag: () => canSwipeBack(pattern()),
    onDragMove(distance) {
      const el = stack()
      if (!el) return
      stopSettle()
      el.style.transition = 'none'
      el.style.transform = `translateX(${distance}px)`
    },
    onDragCommit: () => slideTo('100%'),
    onDragCancel: () => slideTo('0px'),
  })
  return () => {
    remove()
    stopSettle()
  }
}
