// One Tab stop for a long list: the arrow keys, Home and End move focus
// between its items, and the item that last had focus keeps the stop. The
// menu keys (Shift+F10, ContextMenu) open the focused item's menu.
import { ref } from 'vue'

const NEXT: Record<string, number> = { ArrowDown: 1, ArrowUp: -1 }

export interface RovingFocusOptions {
  /** The list's items in order, as they are rendered now. */
  items: () => HTMLElement[]
  /** The key of an item element (what survives re-rendering). */
  keyOf: (item: HTMLElement) => string | null
  /** The menu keys were pressed on this item. */
  onMenu?: (item: HTMLElement) => void
  /**
   * For a list that draws only part of its items: brings its first or last item
   * into view and answers its element once drawn (null: none). Without it, Home
   * and End go to the first and last item drawn.
   */
  reach?: (end: 'first' | 'last') => Promise<HTMLElement | null>
}

export function isMenuKey(event: KeyboardEvent): boolean {
  return event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)
}

export function useRovingFocus({ items, keyOf, onMenu, reach }: RovingFocusOptions) {
  /** The key of the item holding the Tab stop; null: none chosen yet. */
  const current = ref<string | null>(null)

  function onFocusin(event: FocusEvent): void {
    const item = items().find((el) => el === event.target)
    if (item) current.value = keyOf(item)
  }

  function onKeydown(event: KeyboardEvent): void {
    const list = items()
    const at = list.indexOf(event.target as HTMLElement)
    // Keys typed inside an item's own controls stay theirs.
    if (at < 0 || event.altKey || event.ctrlKey || event.metaKey) return
    if (isMenuKey(event)) {
      event.preventDefault()
      onMenu?.(list[at])
      return
    }
    const end = event.key === 'Home' ? 'first' : event.key === 'End' ? 'last' : null
    if (end && reach) {
      event.preventDefault()
      void reach(end).then((item) => item && moveTo(item))
      return
    }
    let next: HTMLElement | undefined
    if (event.key in NEXT) next = list[at + NEXT[event.key]]
    else if (end === 'first') next = list[0]
    else if (end === 'last') next = list[list.length - 1]
    else return
    event.preventDefault()
    if (next) moveTo(next)
  }

  function moveTo(item: HTMLElement): void {
    current.value = keyOf(item)
    item.focus({ preventScroll: true })
    item.scrollIntoView?.({ block: 'nearest' })
  }

  /** Whether `key` holds the stop among `rendered` keys (else the last rendered one does). */
  function isStop(key: string, rendered: readonly string[]): boolean {
    const chosen = current.value !== null && rendered.includes(current.value) ? current.value : rendered.at(-1)
    return key === chosen
  }

  return { current, onFocusin, onKeydown, isStop }
}
