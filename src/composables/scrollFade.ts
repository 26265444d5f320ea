// The phone header's fade-in as the list scrolls: a progress from 0 to 1 between
// two scroll positions, read once per frame while attached.
import { computed, onActivated, onDeactivated, onMounted, onScopeDispose, ref, watch, type CSSProperties } from 'vue'
import { prefersReducedMotion } from '@/utils/motion'
import { useWideLayout } from '@/services/platform'

export interface ScrollFadeRange {
  start?: number
  end?: number
}

/** The progress for a scroll position within the scrollable distance, rounded to three decimals. */
export function scrollFadeProgress(
  scrollTop: number,
  scrollable: number,
  { start = 88, end = 128 }: ScrollFadeRange,
  reducedMotion = false,
): number {
  if (scrollable <= 24) return 0
  const to = Math.min(end, scrollable)
  if (reducedMotion) return scrollTop >= to ? 1 : 0
  const from = Math.min(start, to - 16)
  const p = Math.min(1, Math.max(0, (scrollTop - from) / (to - from)))
  return Math.round(p * 1000) / 1000
}

export function useScrollFade(scrollElement: () => HTMLElement | null | undefined, range: ScrollFadeRange = {}) {
  const progress = ref(0)
  let frame = 0

  function tick(): void {
    const el = scrollElement()
    if (el) {
      const next = scrollFadeProgress(el.scrollTop, el.scrollHeight - el.clientHeight, range, prefersReducedMotion())
      if (Math.abs(next - progress.value) >= 0.0005) progress.value = next
    }
    frame = requestAnimationFrame(tick)
  }

  function attach(): void {
    if (frame === 0) frame = requestAnimationFrame(tick)
  }

  function detach(): void {
    if (frame !== 0) cancelAnimationFrame(frame)
    frame = 0
  }
  onScopeDispose(detach)

  const fadeStyle = computed<CSSProperties>(() => ({
    opacity: progress.value,
    visibility: progress.value < 0.01 ? 'hidden' : 'visible',
  }))
  const titleStyle = computed<CSSProperties>(() => ({
    ...fadeStyle.value,
    transform: `translateY(${(1 - progress.value) * 6}px)`,
  }))

  return { progress, fadeStyle, titleStyle, attach, detach }
}

/**
 * The list screens' header fade: attached on the phone layout only, from mount and
 * each reactivation until deactivated or the layout becomes wide.
 */
export function useListHeaderFade(scrollElement: () => HTMLElement | null | undefined) {
  const fade = useScrollFade(scrollElement, { start: 24, end: 56 })
  const wide = useWideLayout()
  let active = false
  const sync = () => (active && !wide.value ? fade.attach() : fade.detach())
  onMounted(() => {
    active = true
    sync()
  })
  onActivated(() => {
    active = true
    sync()
  })
  onDeactivated(() => {
    active = false
    sync()
  })
  watch(wide, sync)
  return fade
}
