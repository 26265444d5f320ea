// Work that can wait until a screen is on the page: run right after the next
// frame is painted, behind the tasks that were already waiting for that paint.

/** Runs `work` in a task of its own after the next painted frame; answers a cancel. */
export function afterNextPaint(work: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined
  // A task queued from a frame callback runs once that frame is painted; the
  // work queues itself once more there, behind what the paint released.
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(() => {
      timer = setTimeout(work)
    })
  })
  return () => {
    cancelAnimationFrame(frame)
    clearTimeout(timer)
  }
}
