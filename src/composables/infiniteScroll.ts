// Loads the next page when a sentinel at the end of a list comes within reach of
// the viewport: once per cursor, and again after a load when it is still in reach.
import { onScopeDispose, toValue, watch, type MaybeRefOrGetter } from 'vue'

export const INFINITE_SCROLL_ROOT_MARGIN = '0px 0px 400px 0px'

export interface InfiniteScrollOptions {
  scroller: MaybeRefOrGetter<HTMLElement | null | undefined>
  sentinel: MaybeRefOrGetter<HTMLElement | null | undefined>
  hasMore: MaybeRefOrGetter<boolean>
  loading: MaybeRefOrGetter<boolean>
  /** What the next load would continue from; the same cursor never triggers twice in a row. */
  cursor: MaybeRefOrGetter<string>
  onLoadMore: () => unknown
  rootMargin?: string
}

export function useInfiniteScroll(options: InfiniteScrollOptions) {
  let observer: IntersectionObserver | null = null
  let visible = false
  let lastCursor: string | null = null

  function check(): void {
    if (!visible || !toValue(options.hasMore) || toValue(options.loading)) return
    const cursor = toValue(options.cursor)
    if (cursor === lastCursor) return
    lastCursor = cursor
    options.onLoadMore()
  }

  function stop(): void {
    observer?.disconnect()
    observer = null
    visible = false
  }

  watch(
    () => [toValue(options.scroller), toValue(options.sentinel)] as const,
    ([scroller, sentinel]) => {
      stop()
      if (!scroller || !sentinel || typeof IntersectionObserver === 'undefined') return
      observer = new IntersectionObserver(
        (entries) => {
          visible = entries[entries.length - 1]?.isIntersecting ?? false
          check()
        },
        { root: scroller, rootMargin: options.rootMargin ?? INFINITE_SCROLL_ROOT_MARGIN },
      )
      observer.observe(sentinel)
    },
    { immediate: true, flush: 'post' },
  )

  // A load that ended with the sentinel still in reach asks again.
  watch(
    () => [toValue(options.loading), toValue(options.hasMore), toValue(options.cursor)] as const,
    () => check(),
  )

  onScopeDispose(stop)
  return { check, stop }
}
