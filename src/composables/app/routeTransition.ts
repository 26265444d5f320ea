// The page-transition latch: screens that focus an input after they slid in
// (the searches) wait for the slide, or the focus jumps the page mid-slide.
export const ROUTE_TRANSITION_MS = 280
export const ROUTE_TRANSITION_SLACK_MS = 120

let running = false
let timer: ReturnType<typeof setTimeout> | null = null
let waiters: Array<() => void> = []

export function beginRouteTransition(): void {
  running = true
  if (timer) clearTimeout(timer)
  // The transition's own end events can be lost (a cancelled or skipped
  // animation): the timer ends it in any case.
  timer = setTimeout(endRouteTransition, ROUTE_TRANSITION_MS + ROUTE_TRANSITION_SLACK_MS)
}

export function endRouteTransition(): void {
  if (timer) clearTimeout(timer)
  timer = null
  running = false
  const ready = waiters
  waiters = []
  for (const resolve of ready) resolve()
}

export function waitForRouteTransition(): Promise<void> {
  if (!running) return Promise.resolve()
  return new Promise((resolve) => waiters.push(resolve))
}
