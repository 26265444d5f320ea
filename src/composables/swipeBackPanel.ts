// A stacked panel that the finger drags away to the right: it follows the
// drag, settles back when released short, and closes when the swipe commits.
import { onScopeDispose, ref, watch } from 'vue'
import { useWideLayout } from '@/services/platform'
import { SWIPE_PANEL_ATTR, installSwipeBack } from './swipeBack'

export const PANEL_SETTLE_MS = 220
const DRAGGING = 'panel-dragging'
const SETTLE = 'panel-settle'

function clearDrag(el: HTMLElement): void {
  el.classList.remove(DRAGGING, SETTLE)
  el.style.removeProperty('--drag-x')
  el.style.removeProperty('transform')
}

export function useSwipeBackPanel(onBack: () => void) {
  const root = ref<HTMLElement | null>(null)
  const entering = ref(false)
  const wide = useWideLayout()
  let settleTimer: ReturnType<typeof setTimeout> | null = null

  function stopSettle(): void {
    if (settleTimer) clearTimeout(settleTimer)
    settleTimer = null
  }

  watch(root, (el, old) => {
    old?.removeAttribute(SWIPE_PANEL_ATTR)
    stopSettle()
    if (!el) return
    el.setAttribute(SWIPE_PANEL_ATTR, '')
    clearDrag(el)
    entering.value = true
  })

  const remove = installSwipeBack({
    panel: () => (wide.value || entering.value ? null : root.value),
    fullSurface: () => true,
    canDrag: () => true,
    onBack,
    onDragMove(distance) {
      const el = root.value
      if (!el) return
      stopSettle()
      el.classList.remove(SETTLE)
      el.classList.add(DRAGGING)
      el.style.setProperty('--drag-x', `${distance}px`)
      el.style.transform = `translateX(${distance}px)`
    },
    onDragCancel() {
      const el = root.value
      if (!el) return
      el.classList.add(SETTLE)
      el.style.setProperty('--drag-x', '0px')
      el.style.transform = 'translateX(0)'
      stopSettle()
      settleTimer = setTimeout(() => {
        settleTimer = null
        clearDrag(el)
      }, PANEL_SETTLE_MS)
    },
  })

  onScopeDispose(() => {
    remove()
    stopSettle()
  })

  /** The panel's enter transition ended (or was cancelled): it may be dragged now. */
  function afterEnter(): void {
    entering.value = false
  }

  return { root, afterEnter }
}
