// The record button's gesture, apart from the button: press to record, release
// to send, slide left to cancel, slide up to lock. Pointer moves are coalesced to
// one step per animation frame; the lock test comes before the cancel test, so a
// slide up that also went far left locks.

export const VOICE_LOCK_DISTANCE_PX = 60
export const VOICE_CANCEL_DISTANCE_PX = 80

export interface VoiceGestureEvents {
  start(): void
  stop(): void
  cancel(): void
  lock(): void
  cancelIntent(on: boolean): void
  cancelProgress(value: number): void
}

export interface VoiceGestureHost {
  /** The recorder reports that it runs. */
  recording(): boolean
  locked(): boolean
  requestFrame(step: () => void): number
  cancelFrame(id: number): void
}

export interface Offset {
  x: number
  y: number
}

export interface VoiceGestureState {
  /** Where the button follows the pointer to, clamped to the two distances. */
  offset: Offset
  dragging: boolean
}

/** `state` may be reactive: the gesture only writes it. */
export function createVoiceGesture(
  events: VoiceGestureEvents,
  host: VoiceGestureHost,
  state: VoiceGestureState = { offset: { x: 0, y: 0 }, dragging: false },
) {
  let origin: Offset | null = null
  let intent = false
  let delta: Offset | null = null
  let frame: number | null = null

  function reset(): void {
    origin = null
    delta = null
    state.offset = { x: 0, y: 0 }
    state.dragging = false
    if (frame !== null) host.cancelFrame(frame)
    frame = null
  }

  function active(): boolean {
    return origin !== null && host.recording() && !host.locked()
  }

  function step(): void {
    frame = null
    const d = delta
    if (!d || !active()) return
    if (d.y <= -VOICE_LOCK_DISTANCE_PX) {
      reset()
      intent = false
      events.cancelIntent(false)
      events.cancelProgress(0)
      events.lock()
      return
    }
    state.offset = {
      x: Math.min(0, Math.max(-VOICE_CANCEL_DISTANCE_PX, d.x)),
      y: Math.min(0, Math.max(-VOICE_LOCK_DISTANCE_PX, d.y)),
    }
    events.cancelProgress(Math.min(1, Math.max(0, -d.x) / VOICE_CANCEL_DISTANCE_PX))
    const now = d.x <= -VOICE_CANCEL_DISTANCE_PX
    if (now !== intent) {
      intent = now
      events.cancelIntent(now)
    }
  }

  return {
    state,
    down(point: Offset): boolean {
      if (host.locked()) return false
      origin = { ...point }
      intent = false
      delta = null
      state.offset = { x: 0, y: 0 }
      state.dragging = true
      if (!host.recording()) events.start()
      return true
    },
    move(point: Offset): void {
      if (!active()) return
      delta = { x: point.x - origin!.x, y: point.y - origin!.y }
      frame ??= host.requestFrame(step)
    },
    up(): void {
      if (origin === null) return
      const wasActive = active()
      reset()
      if (!wasActive) return
      if (intent) {
        intent = false
        events.cancel()
      } else {
        events.stop()
      }
    },
    pointerCancel(): void {
      if (origin === null) return
      const wasActive = active()
      reset()
      intent = false
      if (wasActive) events.cancel()
    },
    /** A key activation of the button (a click without a pointer). */
    keyClick(): void {
      if (host.recording()) events.stop()
      else events.start()
    },
    escape(): void {
      if (host.recording()) events.cancel()
    },
    dispose: reset,
  }
}
