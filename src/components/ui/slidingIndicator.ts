// The highlight that slides under the selected item of a tab bar or chip group.
import { computed, onScopeDispose, readonly, ref, shallowReactive, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { prefersReducedMotion } from '@/utils/motion'

export interface IndicatorBox {
  left: number
  width: number
}

export interface SlideTransition {
  durationMs: number
  easing: string
}

/**
 * Longer moves take longer (up to 380 ms) and overshoot less: the curve's
 * overshoot shrinks with the square root of the distance.
 */
export function slideTransition(from: IndicatorBox, to: IndicatorBox): SlideTransition {
  const distance = Math.max(Math.abs(to.left - from.left), Math.abs(to.left + to.width - (from.left + from.width)))
  const durationMs = Math.round(Math.min(380, 210 + 0.57 * distance))
  const overshoot = Math.round(Math.min(1.56, 1 + Math.sqrt(7 / distance / 0.315)) * 1000) / 1000
  return { durationMs, easing: `cubic-bezier(0.34, ${overshoot}, 0.64, 1)` }
}

export interface SlidingIndicatorOptions {
  track: MaybeRefOrGetter<HTMLElement | null | undefined>
  target: MaybeRefOrGetter<HTMLElement | null | undefined>
  /** Where a previous indicator was: the first measurement slides from there. */
  from?: MaybeRefOrGetter<IndicatorBox | null | undefined>
}

function isShown(el: HTMLElement): boolean {
  return el.isConnected && el.getClientRects().length > 0
}

export function useSlidingIndicator(options: SlidingIndicatorOptions) {
  const visible = ref(false)
  const box = ref<IndicatorBox | null>(null)
  const transition = ref<SlideTransition | null>(null)
  let frame = 0
  let observer: ResizeObserver | null = null

  function cancelFrame(): void {
    if (frame) cancelAnimationFrame(frame)
    frame = 0
  }

  function moveTo(next: IndicatorBox): void {
    const prev = box.value
    if (prev && prev.left === next.left && prev.width === next.width) return
    transition.value = prev && !prefersReducedMotion() ? slideTransition(prev, next) : null
    box.value = next
  }

  function measure(): void {
    const track = toValue(options.track)
    const target = toValue(options.target)
    if (!track || !target || !isShown(target)) {
      visible.value = false
      return
    }
    const t = track.getBoundingClientRect()
    const g = target.getBoundingClientRect()
    const next = { left: g.left - t.left + track.scrollLeft, width: g.width }
    if (box.value === null) {
      const from = toValue(options.from)
      visible.value = true
      if (from && !prefersReducedMotion()) {
        // Show the old place first, then slide once the browser has painted it.
        transition.value = null
        box.value = { ...from }
        cancelFrame()
        frame = requestAnimationFrame(() => {
          frame = requestAnimationFrame(() => {
            frame = 0
            moveTo(next)
          })
        })
        return
      }
      transition.value = null
      box.value = next
      return
    }
    visible.value = true
    if (frame) return // the first slide is still waiting; it measures again then
    moveTo(next)
  }

  function observe(els: (HTMLElement | null | undefined)[]): void {
    observer?.disconnect()
    observer = null
    if (typeof ResizeObserver === 'undefined') return
    observer = new ResizeObserver(() => measure())
    for (const el of els) if (el) observer.observe(el)
  }

  watch(
    [() => toValue(options.track), () => toValue(options.target)],
    ([track, target]) => {
      observe([track, target])
      measure()
    },
    { flush: 'post', immediate: true },
  )

  onScopeDispose(() => {
    cancelFrame()
    observer?.disconnect()
  })

  const style = computed((): Record<string, string> => {
    const b = box.value
    if (!b) return { opacity: '0' }
    const tr = transition.value
    return {
      width: `${b.width}px`,
      transform: `translateX(${b.left}px)`,
      transition: tr ? `transform ${tr.durationMs}ms ${tr.easing}, width ${tr.durationMs}ms ${tr.easing}` : 'none',
    }
  })

  return { visible: readonly(visible), style, box: readonly(box), measure }
}

/**
 * The elements of a row of items by key (tabs, chips), for choosing the
 * indicator's target: `bind(key)` is the item's function ref.
 */
export function useElementMap() {
  const elements = shallowReactive<Record<string, HTMLElement | null>>({})
  const binders = new Map<string, (el: unknown) => void>()
  function bind(key: string): (el: unknown) => void {
    let binder = binders.get(key)
    if (!binder) {
      binder = (el) => {
        elements[key] = el instanceof HTMLElement ? el : null
      }
      binders.set(key, binder)
    }
    return binder
  }
  return { elements, bind }
}
