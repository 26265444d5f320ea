// What the kit's sheets, dialogs and menus share while open: the order they
// were opened in (Escape and outside taps reach only the topmost), the page
// body that must not scroll beneath them, and focus kept inside and given back.
import { nextTick, onScopeDispose, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue'

// The open overlays, newest last. Plain page-wide state: at most a handful of
// entries, each removed by the component that added it.
const layers: symbol[] = []
let scrollLocks = 0
let savedOverflow = ''

/** Registers the overlay while `open`; `isTop` tells whether nothing newer is open. */
export function useOverlayLayer(open: MaybeRefOrGetter<boolean>) {
  const id = Symbol('overlay')
  const remove = () => {
    const i = layers.indexOf(id)
    if (i >= 0) layers.splice(i, 1)
  }
  watch(
    () => toValue(open),
    (isOpen) => {
      remove()
      if (isOpen) layers.push(id)
    },
    { immediate: true },
  )
  onScopeDispose(remove)
  return { isTop: () => layers[layers.length - 1] === id }
}

/** Keeps the page body from scrolling while any caller holds a lock. */
export function useBodyScrollLock(active: MaybeRefOrGetter<boolean>): void {
  let held = false
  const release = () => {
    if (!held) return
    held = false
    scrollLocks -= 1
    if (scrollLocks === 0) document.body.style.overflow = savedOverflow
  }
  watch(
    () => toValue(active),
    (on) => {
      if (on && !held) {
        held = true
        if (scrollLocks === 0) {
          savedOverflow = document.body.style.overflow
          document.body.style.overflow = 'hidden'
        }
        scrollLocks += 1
      } else if (!on) {
        release()
      }
    },
    { immediate: true },
  )
  onScopeDispose(release)
}

/** Runs `handler` on Escape while active and topmost (`capture`: before other listeners). */
export function useEscapeKey(
  active: MaybeRefOrGetter<boolean>,
  isTop: () => boolean,
  handler: (event: KeyboardEvent) => void,
  capture = false,
): void {
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || !toValue(active) || !isTop()) return
    if (capture) event.stopImmediatePropagation()
    handler(event)
  }
  watch(
    () => toValue(active),
    (on) => {
      window.removeEventListener('keydown', onKey, capture)
      if (on) window.addEventListener('keydown', onKey, capture)
    },
    { immediate: true },
  )
  onScopeDispose(() => window.removeEventListener('keydown', onKey, capture))
}

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable="true"]',
].join(',')

/** The Tab stops inside `root`, in document order: what Tab can actually reach. */
export function focusableWithin(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) =>
      el.tabIndex >= 0 &&
      !el.closest('[inert]') &&
      isRendered(el) &&
      !(el instanceof HTMLInputElement && el.type === 'radio' && !isRadioTabStop(el)),
  )
}

function isRendered(el: HTMLElement): boolean {
  if (typeof el.checkVisibility === 'function') return el.checkVisibility({ visibilityProperty: true })
  // Engines without checkVisibility: nothing laid out means display none somewhere above.
  return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden'
}

// In a group of radios Tab stops once: on the checked one, else on the first.
function isRadioTabStop(radio: HTMLInputElement): boolean {
  if (!radio.name) return true
  const scope: ParentNode = radio.form ?? radio.ownerDocument
  const group = [...scope.querySelectorAll<HTMLInputElement>('input[type="radio"]')].filter(
    (r) => r.name === radio.name && !r.disabled,
  )
  const checked = group.find((r) => r.checked)
  return checked ? checked === radio : group[0] === radio
}

/**
 * Makes everything outside `keep` inert (each sibling of it and of its
 * ancestors up to the body) and returns how to undo exactly that. Layers
 * placed on the body after it (menus and sheets opened over it) stay live.
 */
function inertOutside(keep: HTMLElement): () => void {
  const changed: HTMLElement[] = []
  for (let node: HTMLElement | null = keep; node && node !== document.body; node = node.parentElement) {
    const parent: HTMLElement | null = node.parentElement
    if (!parent) break
    for (const sibling of [...parent.children]) {
      if (sibling === node && parent === document.body) break
      if (sibling === node || !(sibling instanceof HTMLElement) || sibling.inert) continue
      if (sibling instanceof HTMLScriptElement || sibling instanceof HTMLStyleElement) continue
      sibling.inert = true
      changed.push(sibling)
    }
  }
  return () => {
    for (const el of changed) el.inert = false
  }
}

/** The enabled items of a menu, in order. */
export function menuItemsWithin(root: HTMLElement | null | undefined): HTMLElement[] {
  if (!root) return []
  return [
    ...root.querySelectorAll<HTMLElement>('[role="menuitem"], [role="menuitemcheckbox"], [role="menuitemradio"]'),
  ].filter((el) => !(el as HTMLButtonElement).disabled && el.getAttribute('aria-disabled') !== 'true' && isRendered(el))
}

/** Moves focus through a menu's items on the arrow keys, Home and End (wrapping); true when it did. */
export function moveMenuFocus(list: readonly HTMLElement[], event: KeyboardEvent): boolean {
  if (list.length === 0) return false
  const i = list.indexOf(document.activeElement as HTMLElement)
  let next: HTMLElement | undefined
  if (event.key === 'ArrowDown' || event.key === 'ArrowRight') next = list[(i + 1) % list.length]
  else if (event.key === 'ArrowUp' || event.key === 'ArrowLeft') next = list[(i - 1 + list.length) % list.length]
  else if (event.key === 'Home') next = list[0]
  else if (event.key === 'End') next = list[list.length - 1]
  if (!next) return false
  event.preventDefault()
  next.focus()
  return true
}

export interface FocusTrapOptions {
  /** The element to focus on opening; default: the first focusable one, else the container. */
  initialFocus?: () => HTMLElement | null | undefined
  /** Where focus goes on closing when the element focused before is gone; default: nowhere. */
  returnFocus?: () => HTMLElement | null | undefined
}

/**
 * While active, Tab and Shift+Tab cycle within the container, focus starts
 * inside it, the rest of the page is inert, and on deactivation focus returns
 * to where it was before.
 */
export function useFocusTrap(
  container: Ref<HTMLElement | null | undefined>,
  active: MaybeRefOrGetter<boolean>,
  options: FocusTrapOptions = {},
): void {
  let returnTo: HTMLElement | null = null
  let restoreInert: (() => void) | null = null

  const onKey = (event: KeyboardEvent) => {
    const root = container.value
    if (event.key !== 'Tab' || !root) return
    const items = focusableWithin(root)
    if (items.length === 0) {
      event.preventDefault()
      root.focus()
      return
    }
    // From the container itself or anything off the list, Tab enters at an end.
    const at = items.indexOf(document.activeElement as HTMLElement)
    if (event.shiftKey && at <= 0) {
      event.preventDefault()
      items[items.length - 1].focus()
    } else if (!event.shiftKey && (at < 0 || at === items.length - 1)) {
      event.preventDefault()
      items[0].focus()
    }
  }

  function activate(): void {
    const active = document.activeElement
    returnTo = active instanceof HTMLElement && active !== document.body ? active : null
    void nextTick(() => {
      const root = container.value
      if (!root) return
      root.addEventListener('keydown', onKey)
      restoreInert?.()
      restoreInert = inertOutside(root)
      if (root.contains(document.activeElement)) return
      const target = options.initialFocus?.() ?? focusableWithin(root)[0] ?? root
      target.focus({ preventScroll: true })
    })
  }

  function deactivate(): void {
    container.value?.removeEventListener('keydown', onKey)
    restoreInert?.()
    restoreInert = null
    const back = returnTo?.isConnected ? returnTo : options.returnFocus?.()
    returnTo = null
    back?.focus({ preventScroll: true })
  }

  watch(
    () => toValue(active),
    (on, was) => {
      if (on) activate()
      else if (was) deactivate()
    },
    { immediate: true },
  )
  onScopeDispose(() => {
    if (toValue(active)) deactivate()
  })
}

/** The safe-area insets in pixels, read through the style sheet's variables. */
export function readSafeAreaInsets(): { top: number; right: number; bottom: number; left: number } {
  const probe = document.createElement('div')
  probe.style.cssText =
    'position:fixed;visibility:hidden;pointer-events:none;padding:var(--safe-top,0px) var(--safe-right,0px) var(--safe-bottom,0px) var(--safe-left,0px)'
  document.body.appendChild(probe)
  const s = getComputedStyle(probe)
  const px = (v: string) => Number.parseFloat(v) || 0
  const insets = {
    top: px(s.paddingTop),
    right: px(s.paddingRight),
    bottom: px(s.paddingBottom),
    left: px(s.paddingLeft),
  }
  probe.remove()
  return insets
}
