// Frame timing for the benchmark pages. A message posted from an animation frame
// is handled once that frame has been laid out and painted.

/** Resolves with the time once the current frame is painted; call it from a frame callback. */
export function afterThisFramePaints(): Promise<number> {
  return new Promise((done) => {
    const channel = new MessageChannel()
    channel.port1.onmessage = () => done(performance.now())
    channel.port2.postMessage(null)
  })
}

/** Resolves with the time once the next frame is painted. */
export function afterNextPaint(): Promise<number> {
  return new Promise<unknown>((frame) => requestAnimationFrame(frame)).then(afterThisFramePaints)
}
