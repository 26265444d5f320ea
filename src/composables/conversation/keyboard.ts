// The conversation screen and the on-screen keyboard: a tap that only closes
// the keyboard opens nothing, and the list stays at the bottom while the
// keyboard opens or closes.
import { onScopeDispose } from 'vue'
import type { PluginListenerHandle } from '@capacitor/core'
import { isNativePlatform, matchesWideLayout } from '@/services/platform'
import { Keyboard, isKeyboardInsetManaged } from './keyboardInset'

export const KEYBOARD_DISMISS_GUARD_MS = 400
export const KEYBOARD_RESIZE_MIN_PX = 150

/** Rows the tap may land on without closing the keyboard: sending, or picking a completion. */
const KEEP_FOCUS_SELECTOR = 'button.send, [role="option"]'

export function useKeyboardDismissOnTap(composer: () => HTMLElement | null | undefined, now: () => number = Date.now) {
  let dismissedAt = -Infinity

  function onContainerPointerDown(e: PointerEvent): void {
    if (e.button !== 0) return
    const focused = document.activeElement
    if (!(focused instanceof HTMLTextAreaElement)) return
    const target = e.target instanceof Element ? e.target : null
    if (target && (target === focused || focused.contains(target) || target.closest(KEEP_FOCUS_SELECTOR))) return
    dismissedAt = now()
    const root = composer()
    const field = root?.querySelector('textarea') ?? focused
    field.blur()
  }

  /** The tap that closed the keyboard is not also a request to open a menu. */
  function isDismissing(): boolean {
    return now() - dismissedAt < KEYBOARD_DISMISS_GUARD_MS
  }

  return { onContainerPointerDown, isDismissing }
}

export interface FollowList {
  isNearBottom(): boolean
  stickToBottom(): void
}

export function useKeyboardScrollFollow(list: () => FollowList | null | undefined) {
  let stopFn: (() => void) | null = null

  function keepAtBottom(wasNear: boolean): void {
    if (wasNear) list()?.stickToBottom()
  }

  function start(): void {
    stop()
    if (isKeyboardInsetManaged()) {
      const handles: Promise<PluginListenerHandle>[] = []
      const follow = () => keepAtBottom(list()?.isNearBottom() ?? false)
      handles.push(Keyboard.addListener('keyboardWillShow', follow), Keyboard.addListener('keyboardWillHide', follow))
      stopFn = () => handles.forEach((h) => void h.then((x) => x.remove()).catch(() => undefined))
      return
    }
    if (typeof window === 'undefined') return
    const viewport = window.visualViewport
    const height = () => viewport?.height ?? window.innerHeight
    let last = height()
    let nearBefore = list()?.isNearBottom() ?? false
    const onScroll = () => (nearBefore = list()?.isNearBottom() ?? nearBefore)
    const onResize = () => {
      const next = height()
      const change = Math.abs(next - last)
      last = next
      if (matchesWideLayout() && !isNativePlatform()) return
      if (change < KEYBOARD_RESIZE_MIN_PX) return
      keepAtBottom(nearBefore)
    }
    const target = viewport ?? window
    target.addEventListener('resize', onResize)
    window.addEventListener('scroll', onScroll, { capture: true, passive: true })
    stopFn = () => {
      target.removeEventListener('resize', onResize)
      window.removeEventListener('scroll', onScroll, { capture: true })
    }
  }

  function stop(): void {
    stopFn?.()
    stopFn = null
  }

  onScopeDispose(stop)
  return { start, stop }
}
