// Text that is shown collapsed until the user expands it, with a toggle only
// when the collapsed box actually cuts something off.
import { nextTick, onBeforeUnmount, onMounted, ref } from 'vue'

export function useCollapsibleContent() {
  const contentRef = ref<HTMLElement | null>(null)
  const expanded = ref(false)
  const overflowing = ref(false)
  let observer: ResizeObserver | null = null
  let alive = true

  function measure(): void {
    const el = contentRef.value
    if (!el || expanded.value || !el.clientHeight) return
    overflowing.value = el.scrollHeight > el.clientHeight + 1
  }

  function collapse(): void {
    expanded.value = false
    contentRef.value?.scrollTo?.({ top: 0 })
    void nextTick(measure)
  }

  function toggle(): void {
    if (expanded.value) collapse()
    else expanded.value = true
  }

  onMounted(() => {
    measure()
    if (typeof ResizeObserver !== 'undefined' && contentRef.value) {
      observer = new ResizeObserver(() => measure())
      observer.observe(contentRef.value)
    }
    void document.fonts?.ready.then(() => {
      if (alive) measure()
    })
  })
  onBeforeUnmount(() => {
    alive = false
    observer?.disconnect()
    observer = null
  })

  return { contentRef, expanded, overflowing, toggle, collapse, measure }
}
