// Work the first screen does not need (hidden overlays, the chunks of screens
// shown later) waits until the page has painted once: run earlier, its script
// would hold the engine's first paint back.

/** Runs `run` in a task after the page's first paint (or after `timeoutMs` where paints are not reported). */
export function afterFirstPaint(run: () => void, timeoutMs = 2000): void {
  let done = false
  let observer: PerformanceObserver | null = null
  const go = () => {
    if (done) return
    done = true
    observer?.disconnect()
    clearTimeout(timer)
    setTimeout(run)
  }
  const timer = setTimeout(go, timeoutMs)
  if (performance.getEntriesByType?.('paint').length) return go()
  try {
    observer = new PerformanceObserver(go)
    observer.observe({ type: 'paint', buffered: true })
  } catch {
    // No paint entries here: the timeout runs it.
  }
}
