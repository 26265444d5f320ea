// Work that can wait until a screen is on the page: run right after the next
// frame is painted, before the user's first input on the screen.

/** Runs `work` in a task of its own after the next painted frame; answers a cancel. */
export function afterNextPaint(work: () => void): () => void {
  let cancelled = false
  const frame = requestAnimationFrame(() => {
    // A message posted from a frame callback is handled once that frame is painted.
    const channel = new MessageChannel()
    channel.port1.onmessage = () => {
      channel.port1.close()
      if (!cancelled) work()
    }
    channel.port2.postMessage(null)
  })
  return () => {
    cancelled = true
    cancelAnimationFrame(frame)
  }
}
