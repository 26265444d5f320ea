// The WebSocket of the current team: opening with the access token, heartbeat
// and liveness probe, reconnect with back-off, the background close, and the
// fan-out of every incoming frame to the subscribed stores. Frames that cannot
// go out now wait in memory and then in the team's persisted queue, and are
// replayed oldest first on the next open.
import { encodePathSegment } from './api'
import { WS_ORIGIN } from './config'
import { isAttentive } from './lifecycle'
import { isOnline, onNetworkChange } from './network'
import { deleteSendQueue, enqueueSend, listQueuedSends, removeQueuedSend } from './sendQueue'
import { getStoredToken, isTokenExpiring, refreshAccessToken } from './session'
import type { ConnectionStatus, SocketMessage } from './socketTypes'
import { addListener, callEach } from '../utils/listeners'

export type { ConnectionStatus, SocketMessage } from './socketTypes'

export const WS_PING_INTERVAL_MS = 30_000
export const WS_PONG_TIMEOUT_MS = 10_000
export const WS_RECONNECT_BASE_MS = 1_000
export const WS_RECONNECT_MAX_MS = 30_000
export const WS_LIVENESS_TIMEOUT_MS = 3_000
export const WS_HEARTBEAT_GAP_MS = 2 * WS_PING_INTERVAL_MS
export const WS_BACKGROUND_CLOSE_MS = 10_000

type Timer = ReturnType<typeof setTimeout>
type MessageListener = (message: SocketMessage) => void
type StatusListener = (status: ConnectionStatus) => void

interface Probe {
  promise: Promise<boolean>
  resolve: (alive: boolean) => void
  timer: Timer
}

let socket: WebSocket | null = null
let wanted = false
let currentTeam: string | null = null
let lastToken: string | null = null
let attempt = 0
let failedAttempts = 0
let failureRefreshDone = false
let reconnectDelay = WS_RECONNECT_BASE_MS
let reconnectTimer: Timer | null = null
let stopWaitingForNetwork: (() => void) | null = null
let heartbeat: ReturnType<typeof setInterval> | null = null
let lastHeartbeatAt = 0
let pongTimer: Timer | null = null
let probe: Probe | null = null
let backgroundTimer: Timer | null = null
let outbox: SocketMessage[] = []
let moving: Promise<void> = Promise.resolve()
let flushingSocket: WebSocket | null = null
let status: ConnectionStatus = 'offline'
const messageListeners: MessageListener[] = []
const statusListeners: StatusListener[] = []

function socketPath(teamId: string): string {
  return `${WS_ORIGIN}/ws/team/${encodePathSegment(teamId)}`
}

function setStatus(next: ConnectionStatus): void {
  if (next === status) return
  status = next
  callEach(statusListeners, next, (e) => console.error('[ws] status listener error', e))
}

export function isSocketOpen(): boolean {
  return socket !== null && socket.readyState === WebSocket.OPEN
}

function sendFrame(ws: WebSocket, message: SocketMessage): void {
  ws.send(JSON.stringify(message))
}

function sendPing(): void {
  if (socket && isSocketOpen()) sendFrame(socket, { type: 'ping', attentive: isAttentive() })
}

// --- timers ----------------------------------------------------------------------

function clearReconnectTimer(): void {
  if (reconnectTimer !== null) clearTimeout(reconnectTimer)
  reconnectTimer = null
  stopWaitingForNetwork?.()
  stopWaitingForNetwork = null
}

function clearPongTimer(): void {
  if (pongTimer !== null) clearTimeout(pongTimer)
  pongTimer = null
}

function stopHeartbeat(): void {
  if (heartbeat !== null) clearInterval(heartbeat)
  heartbeat = null
  clearPongTimer()
}

function startHeartbeat(): void {
  stopHeartbeat()
  lastHeartbeatAt = Date.now()
  heartbeat = setInterval(heartbeatTick, WS_PING_INTERVAL_MS)
}

function heartbeatTick(): void {
  const now = Date.now()
  const slept = now - lastHeartbeatAt > WS_HEARTBEAT_GAP_MS
  lastHeartbeatAt = now
  if (!isSocketOpen()) return
  if (slept) {
    // The device slept or timers were suspended: prove the link before trusting it.
    void ensureSocketAlive()
    return
  }
  sendPing()
  clearPongTimer()
  pongTimer = setTimeout(() => {
    pongTimer = null
    console.warn('[ws] heartbeat timeout, forcing reconnect')
    closeSocket()
    if (wanted) scheduleReconnect()
  }, WS_PONG_TIMEOUT_MS)
}

function settleProbe(alive: boolean): void {
  if (!probe) return
  const p = probe
  probe = null
  clearTimeout(p.timer)
  p.resolve(alive)
  if (alive && isSocketOpen()) startHeartbeat()
}

function clearBackgroundTimer(): void {
  if (backgroundTimer !== null) clearTimeout(backgroundTimer)
  backgroundTimer = null
}

// --- connection ------------------------------------------------------------------

/** Closes the current socket without a reconnect; the wanted flag stays as it is. */
function closeSocket(): void {
  stopHeartbeat()
  clearBackgroundTimer()
  settleProbe(false)
  if (socket) {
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
    moveOutbox()
  }
}

function scheduleReconnect(): void {
  if (reconnectTimer !== null || stopWaitingForNetwork !== null) return
  setStatus('connecting')
  if (!isOnline()) {
    stopWaitingForNetwork = onNetworkChange((connected) => {
      if (!connected) return
      stopWaitingForNetwork?.()
      stopWaitingForNetwork = null
      scheduleReconnect()
    })
    return
  }
  const delay = reconnectDelay
  reconnectDelay = Math.min(delay * 2, WS_RECONNECT_MAX_MS)
  reconnectTimer = setTimeout(() => {
    reconnectTimer = null
    void openAttempt()
  }, delay)
}

async function chooseToken(): Promise<string | null> {
  const candidate = (await getStoredToken()) ?? lastToken
  const needFresh = failedAttempts > 0 && !failureRefreshDone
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

async function openAttempt(): Promise<void> {
  if (!currentTeam) return
  const mine = ++attempt
  // An attempt started now makes a pending timed one pointless; left armed it
  // would later replace the socket this attempt opens.
  clearReconnectTimer()
  closeSocket()
  setStatus('connecting')
  const token = await chooseToken()
  if (!token || !wanted || mine !== attempt || !currentTeam) return
  lastToken = token
  const team = currentTeam
  const base = socketPath(team)
  console.info('[ws] opening', base)
  let ws: WebSocket
  try {
    ws = new WebSocket(`${base}?token=${encodeURIComponent(token)}`)
  } catch (e) {
    console.error('[ws] could not create the socket', e instanceof Error ? e.name : 'error')
    failedAttempts += 1
    scheduleReconnect()
    return
  }
  socket = ws
  // A socket counts as working once the service has answered on it; one that
  // opens and closes before that is a failed attempt, so the back-off keeps
  // growing and the token is renewed before the next try.
  let proven = false

  ws.onopen = () => {
    console.info('[ws] open')
    // Until the service answers on this socket, new frames wait with the
    // others: a socket it accepts and drops at once would lose them.
    flushingSocket = ws
    setStatus('online')
    startHeartbeat()
    sendPing()
  }
  ws.onmessage = (ev: MessageEvent) => {
    clearPongTimer()
    settleProbe(true)
    if (!proven) {
      proven = true
      failedAttempts = 0
      failureRefreshDone = false
      reconnectDelay = WS_RECONNECT_BASE_MS
      void flush(ws, team)
    }
    const text = typeof ev.data === 'string' ? ev.data : String(ev.data)
    let frame: SocketMessage
    try {
      frame = JSON.parse(text) as SocketMessage
    } catch (e) {
      console.warn('[ws] malformed message', `(${text.length} chars)`, e instanceof Error ? e.message : e)
      return
    }
    if (frame === null || typeof frame !== 'object') {
      console.warn('[ws] malformed message', `(${text.length} chars)`)
      return
    }
    if (frame.type === 'pong') return
    callEach(messageListeners, frame, (e) => console.error('[ws] message listener error', e))
  }
  ws.onerror = (ev: Event) => {
    // The event's target carries the URL with the token: log its type only.
    console.warn('[ws] error', ev.type)
  }
  ws.onclose = (ev: CloseEvent) => {
    console.info('[ws] close', ev.code, ev.reason)
    if (socket !== ws) return
    stopHeartbeat()
    settleProbe(false)
    socket = null
    if (flushingSocket === ws) flushingSocket = null
    if (!proven) failedAttempts += 1
    moveOutbox()
    if (!wanted) setStatus('offline')
    else scheduleReconnect()
  }
}

/** Asks for a connection to the team's socket. */
export function connectSocket(teamId: string | null | undefined, token: string | null | undefined): void {
  if (!teamId || !token) {
    console.warn('[ws] missing teamId or token, aborting')
    return
  }
  if (isSocketOpen() && teamId === currentTeam) {
    lastToken = token
    console.info('[ws] already connected')
    return
  }
  currentTeam = teamId
  lastToken = token
  wanted = true
  void openAttempt()
}

export function cancelReconnect(): void {
  wanted = false
  clearReconnectTimer()
}

export function disconnectSocket(): void {
  cancelReconnect()
  clearBackgroundTimer()
  closeSocket()
  setStatus('offline')
}

export function closeSocketNow(): void {
  clearBackgroundTimer()
  closeSocket()
}

export function scheduleBackgroundClose(): void {
  if (backgroundTimer !== null) return
  backgroundTimer = setTimeout(() => {
    backgroundTimer = null
    if (!wanted) return
    console.info('[ws] background timeout, closing socket')
    closeSocket()
  }, WS_BACKGROUND_CLOSE_MS)
}

export function cancelBackgroundClose(): void {
  clearBackgroundTimer()
}

/** Proves the link alive with a ping; a silent link is replaced. */
export function ensureSocketAlive(): Promise<boolean> {
  if (!wanted) return Promise.resolve(false)
  if (isSocketOpen()) {
    if (probe) return probe.promise
    let resolve!: (alive: boolean) => void
    const promise = new Promise<boolean>((r) => {
      resolve = r
    })
    const timer = setTimeout(() => {
      console.warn('[ws] liveness probe timed out, forcing reconnect')
      settleProbe(false)
      closeSocket()
      if (wanted) scheduleReconnect()
    }, WS_LIVENESS_TIMEOUT_MS)
    probe = { promise, resolve, timer }
    sendPing()
    return promise
  }
  clearReconnectTimer()
  reconnectDelay = WS_RECONNECT_BASE_MS
  void openAttempt()
  return Promise.resolve(false)
}

// --- sending ---------------------------------------------------------------------

/** Sends now (true), or keeps the frame for the next open (false). Never throws. */
export function sendSocketMessage(message: SocketMessage): boolean {
  if (socket && isSocketOpen() && flushingSocket !== socket) {
    try {
      sendFrame(socket, message)
      return true
    } catch (e) {
      console.error('[ws] send failed, keeping the frame', e instanceof Error ? e.message : e)
    }
  }
  outbox.push(message)
  if (!isSocketOpen()) moveOutbox()
  return false
}

/** Sends only while open; the frame is dropped otherwise (activity indicators). */
export function sendSocketMessageIfOpen(message: SocketMessage): boolean {
  if (!socket || !isSocketOpen()) return false
  try {
    sendFrame(socket, message)
    return true
  } catch {
    return false
  }
}

export function sendPingNow(): void {
  sendPing()
}

/** Moves the in-memory frames, front first, into the current team's persisted queue. */
function moveOutbox(): void {
  if (outbox.length === 0) return
  moving = moving.then(async () => {
    while (outbox.length > 0 && currentTeam !== null && !isSocketOpen()) {
      const team = currentTeam
      const frame = outbox.shift() as SocketMessage
      try {
        await enqueueSend(team, frame)
      } catch (e) {
        console.error('[ws] could not keep a frame for later', e instanceof Error ? e.message : e)
      }
    }
  })
}

/**
 * Replays what waited, in the order it was sent: the persisted queue (older)
 * first, then the in-memory frames. Runs once the service has answered on the
 * new socket, so nothing is handed to a socket it accepted only to drop. Frames
 * sent during the replay join the in-memory list so they cannot overtake it.
 */
async function flush(ws: WebSocket, team: string): Promise<void> {
  const live = () => socket === ws && ws.readyState === WebSocket.OPEN && currentTeam === team
  flushingSocket = ws
  try {
    await moving
    if (!live()) return
    for (const entry of await listQueuedSends(team)) {
      if (!live()) return
      sendFrame(ws, entry.payload)
      await removeQueuedSend(team, entry.id)
    }
    while (live() && outbox.length > 0) sendFrame(ws, outbox.shift() as SocketMessage)
  } catch (e) {
    console.error('[ws] replay failed', e instanceof Error ? e.message : e)
  } finally {
    if (flushingSocket === ws) flushingSocket = null
    if (!live()) moveOutbox()
  }
}

export function clearOutbox(): void {
  outbox = []
}

export async function clearSendQueue(): Promise<void> {
  clearOutbox()
  if (currentTeam) await deleteSendQueue(currentTeam)
}

// --- listeners -------------------------------------------------------------------

export function onSocketMessage(listener: MessageListener): () => void {
  return addListener(messageListeners, listener)
}

export function onConnectionStatus(listener: StatusListener): () => void {
  const remove = addListener(statusListeners, listener)
  try {
    listener(status)
  } catch (e) {
    console.error('[ws] status listener error', e)
  }
  return remove
}

export function getConnectionStatus(): ConnectionStatus {
  return status
}

/** Test hook: close everything and forget all state. */
export function resetSocketState(): void {
  disconnectSocket()
  clearPongTimer()
  currentTeam = null
  lastToken = null
  failedAttempts = 0
  failureRefreshDone = false
  reconnectDelay = WS_RECONNECT_BASE_MS
  outbox = []
  moving = Promise.resolve()
  flushingSocket = null
  status = 'offline'
  messageListeners.length = 0
  statusListeners.length = 0
}
