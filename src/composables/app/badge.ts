// The taskbar badge follows the unread total, but not every tick of it: a burst
// of messages (a missed-message sync) becomes one update with the last total.
export const BADGE_DEBOUNCE_MS = 250

export interface DebouncedBadge {
  push(total: number): void
  cancel(): void
}

export function createDebouncedBadge(
  setBadge: (total: number) => unknown,
  delayMs: number = BADGE_DEBOUNCE_MS,
): DebouncedBadge {
  let timer: ReturnType<typeof setTimeout> | null = null
  function cancel(): void {
    if (timer) clearTimeout(timer)
    timer = null
  }
  function push(total: number): void {
    cancel()
    timer = setTimeout(() => {
      timer = null
      Promise.resolve(setBadge(total)).catch((e: unknown) => console.warn('[desktop-notifications] badge failed', e))
    }, delayMs)
  }
  return { push, cancel }
}
