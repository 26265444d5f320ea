// The heartbeat of an open socket: a ping every 30 s that some frame must answer
// within 10 s, a probe instead of a ping after the page slept, and the shared
// liveness probe. A link that stays silent is reported dead to its owner.
export const WS_PING_INTERVAL_MS = 30_000
export const WS_PONG_TIMEOUT_MS = 10_000
export const WS_LIVENESS_TIMEOUT_MS = 3_000
export const WS_HEARTBEAT_GAP_MS = 2 * WS_PING_INTERVAL_MS

type Timer = ReturnType<typeof setTimeout>

/** What the heartbeat needs of the connection it watches. */
export interface HeartbeatLink {
  isOpen(): boolean
  ping(): void
  /** No frame came in time: the owner closes the link (and reconnects when wanted). */
  dead(): void
}

export interface Heartbeat {
  /** (Re)starts the ticks from now. */
  start(): void
  /** Stops the ticks and the pong wait; a pending probe settles as dead. */
  stop(): void
  /** A frame arrived: the pong wait ends and a pending probe settles as alive. */
  traffic(): void
  /** Pings and waits for any frame; concurrent callers share one probe. Only for an open link. */
  probe(): Promise<boolean>
}

export function createHeartbeat(link: HeartbeatLink): Heartbeat {
  let interval: ReturnType<typeof setInterval> | null = null
  let lastTick = 0
  let pongTimer: Timer | null = null
  let pending: { promise: Promise<boolean>; resolve: (alive: boolean) => void; timer: Timer } | null = null

  function clearPong(): void {
    if (pongTimer !== null) clearTimeout(pongTimer)
    pongTimer = null
  }

  function halt(): void {
    if (interval !== null) clearInterval(interval)
    interval = null
    clearPong()
  }

  function start(): void {
    halt()
    lastTick = Date.now()
    interval = setInterval(tick, WS_PING_INTERVAL_MS)
  }

  function tick(): void {
    const now = Date.now()
    const slept = now - lastTick > WS_HEARTBEAT_GAP_MS
    lastTick = now
    if (!link.isOpen()) return
    if (slept) {
      // The device slept or timers were suspended: prove the link before trusting it.
      void probe()
      return
    }
    link.ping()
    clearPong()
    pongTimer = setTimeout(() => {
      pongTimer = null
      console.warn('[ws] heartbeat timeout, forcing reconnect')
      link.dead()
    }, WS_PONG_TIMEOUT_MS)
  }

  function settle(alive: boolean): void {
    if (!pending) return
    const p = pending
    pending = null
    clearTimeout(p.timer)
    p.resolve(alive)
    if (alive && link.isOpen()) start()
  }

  function probe(): Promise<boolean> {
    if (pending) return pending.promise
    let resolve!: (alive: boolean) => void
    const promise = new Promise<boolean>((r) => {
      resolve = r
    })
    const timer = setTimeout(() => {
      console.warn('[ws] liveness probe timed out, forcing reconnect')
      settle(false)
      link.dead()
    }, WS_LIVENESS_TIMEOUT_MS)
    pending = { promise, resolve, timer }
    link.ping()
    return promise
  }

  return {
    start,
    stop() {
      halt()
      settle(false)
    },
    traffic() {
      clearPong()
      settle(true)
    },
    probe,
  }
}
