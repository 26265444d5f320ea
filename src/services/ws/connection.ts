// The WebSocket of the current team: opening with the access token, reconnect
// with back-off, the background close, and the fan-out of every incoming frame
// to the subscribed stores. The heartbeat watches the open link; the outbox
// keeps what could not go out and replays it on the next open.
import { encodePathSegment } from '@/services/api'
import { WS_ORIGIN } from '@/services/config'
import { getErrorMessage } from '@/services/errors'
import { isAttentive } from '@/services/lifecycle'
import { isOnline, onNetworkChange } from '@/services/network'
import { deleteSendQueue } from '@/services/sendQueue'
import { getStoredToken, isTokenExpiring, refreshAccessToken } from '@/services/session'
import type { ConnectionStatus, SocketMessage } from '@/services/socketTypes'
import { addListener, callEach } from '@/utils/listeners'
import { createHeartbeat } from '@/services/ws/heartbeat'
import { createOutbox, type Outbox } from '@/services/ws/outbox'

export const WS_RECONNECT_BASE_MS = 1_000
export const WS_RECONNECT_MAX_MS = 30_000
export const WS_BACKGROUND_CLOSE_MS = 10_000

type Timer = ReturnType<typeof setTimeout>
/** A frame and the team of the socket that delivered it (frames themselves name no team). */
export type MessageListener = (message: SocketMessage, teamId: string) => void
export type StatusListener = (status: ConnectionStatus) => void

export interface SocketClient {
  connect(teamId: string | null | undefined, token: string | null | undefined): void
  cancelReconnect(): void
  disconnect(): void
  closeNow(): void
  scheduleBackgroundClose(): void
  cancelBackgroundClose(): void
  ensureAlive(): Promise<boolean>
  isOpen(): boolean
  send(message: SocketMessage): boolean
  sendIfOpen(message: SocketMessage): boolean
  sendPing(): void
  clearOutbox(): void
  clearSendQueue(): Promise<void>
  onMessage(listener: MessageListener): () => void
  onStatus(listener: StatusListener): () => void
  status(): ConnectionStatus
  /** Closes everything and drops every listener (the client is not used again). */
  dispose(): void
}

/** The reconnect timer with its doubling delay; while offline it waits for the network instead. */
function createBackoff(fire: () => void) {
  let delay = WS_RECONNECT_BASE_MS
  let timer: Timer | null = null
  let stopWaiting: (() => void) | null = null

  function cancel(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
    stopWaiting?.()
    stopWaiting = null
  }

  function schedule(): void {
    if (!isOnline()) {
      stopWaiting = onNetworkChange((connected) => {
        if (!connected) return
        stopWaiting?.()
        stopWaiting = null
        schedule()
      })
      return
    }
    const wait = delay
    delay = Math.min(wait * 2, WS_RECONNECT_MAX_MS)
    timer = setTimeout(() => {
      timer = null
      fire()
    }, wait)
  }

  return {
    schedule,
    cancel,
    pending: () => timer !== null || stopWaiting !== null,
    reset(): void {
      delay = WS_RECONNECT_BASE_MS
    },
  }
}

function socketPath(teamId: string): string {
  return `${WS_ORIGIN}/ws/team/${encodePathSegment(teamId)}`
}

export function createSocketClient(outbox: Outbox = createOutbox()): SocketClient {
  let socket: WebSocket | null = null
  let wanted = false
  let team: string | null = null
  let lastToken: string | null = null
  let attempt = 0
  // Sockets that closed before the service ever answered, and whether the token
  // was already renewed for them.
  let failures = 0
  let failureRefreshDone = false
  // While this socket replays what waited, new frames queue up behind it.
  let replaying: WebSocket | null = null
  let backgroundTimer: Timer | null = null
  let status: ConnectionStatus = 'offline'
  const messageListeners: MessageListener[] = []
  const statusListeners: StatusListener[] = []
  const backoff = createBackoff(() => void openAttempt())
  const heartbeat = createHeartbeat({
    isOpen,
    ping: sendPing,
    dead() {
      closeSocket()
      if (wanted) scheduleReconnect()
    },
  })

  function isOpen(): boolean {
    return socket !== null && socket.readyState === WebSocket.OPEN
  }

  function setStatus(next: ConnectionStatus): void {
    if (next === status) return
    status = next
    callEach(statusListeners, next, (e) => console.error('[ws] status listener error', e))
  }

  function sendPing(): void {
    if (socket && isOpen()) socket.send(JSON.stringify({ type: 'ping', attentive: isAttentive() }))
  }

  function clearBackgroundTimer(): void {
    if (backgroundTimer !== null) clearTimeout(backgroundTimer)
    backgroundTimer = null
  }

  function scheduleReconnect(): void {
    if (backoff.pending()) return
    setStatus('connecting')
    backoff.schedule()
  }

  /** Closes the current socket without a reconnect; the wanted flag stays as it is. */
  function closeSocket(): void {
    heartbeat.stop()
    clearBackgroundTimer()
    if (!socket) return
    const old = socket
    socket = null
    old.onopen = null
    old.onmessage = null
    old.onerror = null
    old.onclose = null
    try {
      old.close()
    } catch {
      // Already closing.
    }
    setStatus('offline')
    outbox.persist()
  }

  async function chooseToken(): Promise<string | null> {
    const candidate = (await getStoredToken()) ?? lastToken
    const needFresh = failures > 0 && !failureRefreshDone
    if (candidate && !isTokenExpiring(candidate, 60) && !needFresh) return candidate
    try {
      const fresh = await refreshAccessToken()
      if (needFresh) failureRefreshDone = true
      return fresh
    } catch {
      console.warn('[ws] token refresh failed')
      return candidate
    }
  }

  /** Replays what waited once the service answered on the new socket. */
  async function replay(ws: WebSocket, forTeam: string): Promise<void> {
    const live = () => socket === ws && ws.readyState === WebSocket.OPEN && team === forTeam
    replaying = ws
    try {
      await outbox.replay(forTeam, (m) => ws.send(JSON.stringify(m)), live)
    } catch (e) {
      // What is left keeps its order only if nothing overtakes it: start over on a new socket.
      console.error('[ws] replay failed, reconnecting', getErrorMessage(e))
      if (socket === ws) {
        closeSocket()
        if (wanted) scheduleReconnect()
      }
    } finally {
      if (replaying === ws) replaying = null
      if (!live()) outbox.persist()
    }
  }

  async function openAttempt(): Promise<void> {
    if (!team) return
    const mine = ++attempt
    // An attempt started now makes a pending timed one pointless; left armed it
    // would later replace the socket this attempt opens.
    backoff.cancel()
    closeSocket()
    setStatus('connecting')
    const token = await chooseToken()
    if (!token || !wanted || mine !== attempt || !team) return
    lastToken = token
    const forTeam = team
    const base = socketPath(forTeam)
    console.info('[ws] opening', base)
    let ws: WebSocket
    try {
      ws = new WebSocket(`${base}?token=${encodeURIComponent(token)}`)
    } catch (e) {
      console.error('[ws] could not create the socket', e instanceof Error ? e.name : 'error')
      failures += 1
      scheduleReconnect()
      return
    }
    socket = ws
    // A socket counts as working once it opens; one that closes before that is
    // a failed attempt, so the back-off keeps growing and the token is renewed
    // before the next try.
    let opened = false
    let answered = false

    ws.onopen = () => {
      console.info('[ws] open')
      opened = true
      failures = 0
      failureRefreshDone = false
      backoff.reset()
      // What waited goes out once the service has answered on this socket (the
      // ping below asks it to), and new frames wait behind it: a frame handed to
      // a socket the service accepts and drops at once would be lost, its queue
      // entry already removed.
      replaying = ws
      setStatus('online')
      heartbeat.start()
      sendPing()
    }
    ws.onmessage = (ev: MessageEvent) => {
      heartbeat.traffic()
      if (!answered) {
        answered = true
        void replay(ws, forTeam)
      }
      const text = typeof ev.data === 'string' ? ev.data : String(ev.data)
      let frame: SocketMessage
      try {
        frame = JSON.parse(text) as SocketMessage
      } catch (e) {
        console.warn('[ws] malformed message', `(${text.length} chars)`, getErrorMessage(e))
        return
      }
      if (frame === null || typeof frame !== 'object') {
        console.warn('[ws] malformed message', `(${text.length} chars)`)
        return
      }
      if (frame.type === 'pong') return
      for (const listener of [...messageListeners]) {
        try {
          listener(frame, forTeam)
        } catch (e) {
          console.error('[ws] message listener error', e)
        }
      }
    }
    ws.onerror = (ev: Event) => {
      // The event's target carries the URL with the token: log its type only.
      console.warn('[ws] error', ev.type)
    }
    ws.onclose = (ev: CloseEvent) => {
      console.info('[ws] close', ev.code, ev.reason)
      if (socket !== ws) return
      heartbeat.stop()
      socket = null
      if (replaying === ws) replaying = null
      if (!opened) failures += 1
      outbox.persist()
      if (!wanted) setStatus('offline')
      else scheduleReconnect()
    }
  }

  function cancelReconnect(): void {
    wanted = false
    backoff.cancel()
  }

  function disconnect(): void {
    cancelReconnect()
    closeSocket()
    setStatus('offline')
  }

  return {
    connect(teamId, token) {
      if (!teamId || !token) {
        console.warn('[ws] missing teamId or token, aborting')
        return
      }
      if (isOpen() && teamId === team) {
        lastToken = token
        console.info('[ws] already connected')
        return
      }
      team = teamId
      lastToken = token
      wanted = true
      void openAttempt()
    },
    cancelReconnect,
    disconnect,
    closeNow() {
      closeSocket()
    },
    scheduleBackgroundClose() {
      if (backgroundTimer !== null) return
      backgroundTimer = setTimeout(() => {
        backgroundTimer = null
        if (!wanted) return
        console.info('[ws] background timeout, closing socket')
        closeSocket()
      }, WS_BACKGROUND_CLOSE_MS)
    },
    cancelBackgroundClose: clearBackgroundTimer,
    ensureAlive() {
      if (!wanted) return Promise.resolve(false)
      if (isOpen()) return heartbeat.probe()
      backoff.cancel()
      backoff.reset()
      void openAttempt()
      return Promise.resolve(false)
    },
    isOpen,
    send(message) {
      if (socket && isOpen() && replaying !== socket) {
        try {
          socket.send(JSON.stringify(message))
          return true
        } catch (e) {
          console.error('[ws] send failed, keeping the frame', getErrorMessage(e))
        }
      }
      outbox.push(team, message)
      if (!isOpen()) outbox.persist()
      return false
    },
    sendIfOpen(message) {
      if (!socket || !isOpen()) return false
      try {
        socket.send(JSON.stringify(message))
        return true
      } catch {
        return false
      }
    },
    sendPing,
    clearOutbox() {
      outbox.clear()
    },
    async clearSendQueue() {
      outbox.clear()
      if (team) await deleteSendQueue(team)
    },
    onMessage(listener) {
      return addListener(messageListeners, listener)
    },
    onStatus(listener) {
      const remove = addListener(statusListeners, listener)
      try {
        listener(status)
      } catch (e) {
        console.error('[ws] status listener error', e)
      }
      return remove
    },
    status: () => status,
    dispose() {
      disconnect()
      messageListeners.length = 0
      statusListeners.length = 0
    },
  }
}
