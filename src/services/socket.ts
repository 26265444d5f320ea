// The WebSocket of the current team, shared by every store: one client per page
// (connection, heartbeat and outbox live in ./ws). This module is the entry the
// stores and the root component import.
import type { ConnectionStatus, SocketMessage } from '@/services/socketTypes'
import { createSocketClient, type MessageListener, type StatusListener } from '@/services/ws/connection'

export type { ConnectionStatus, SocketMessage } from '@/services/socketTypes'

let client = createSocketClient()

/** Asks for a connection to the team's socket. */
export function connectSocket(teamId: string | null | undefined, token: string | null | undefined): void {
  client.connect(teamId, token)
}

/** No connection wanted any more: no reconnect, no background close, status "offline". */
export function disconnectSocket(): void {
  client.disconnect()
}

export function cancelReconnect(): void {
  client.cancelReconnect()
}

/** Closes at once; the connection stays wanted, but no reconnect is scheduled. */
export function closeSocketNow(): void {
  client.closeNow()
}

export function scheduleBackgroundClose(): void {
  client.scheduleBackgroundClose()
}

export function cancelBackgroundClose(): void {
  client.cancelBackgroundClose()
}

/** Proves the link alive with a ping; a silent link is replaced. */
export function ensureSocketAlive(): Promise<boolean> {
  return client.ensureAlive()
}

export function isSocketOpen(): boolean {
  return client.isOpen()
}

/** Sends now (true), or keeps the frame for the next open of its team (false). Never throws. */
export function sendSocketMessage(message: SocketMessage): boolean {
  return client.send(message)
}

/** Sends only while open; the frame is dropped otherwise (activity indicators). */
export function sendSocketMessageIfOpen(message: SocketMessage): boolean {
  return client.sendIfOpen(message)
}

export function sendPingNow(): void {
  client.sendPing()
}

/** Drops the frames waiting in memory (team switch); persisted queues stay. */
export function clearOutbox(): void {
  client.clearOutbox()
}

/** Drops the frames in memory and the current team's persisted queue (sign-out). */
export function clearSendQueue(): Promise<void> {
  return client.clearSendQueue()
}

/** Every parsed frame except "pong", in subscription order. */
export function onSocketMessage(listener: MessageListener): () => void {
  return client.onMessage(listener)
}

/** Called at once with the current status, then on every change. */
export function onConnectionStatus(listener: StatusListener): () => void {
  return client.onStatus(listener)
}

export function getConnectionStatus(): ConnectionStatus {
  return client.status()
}

/** Test hook: close everything and start over with a fresh client (a page reload). @internal */
export function resetSocketState(): void {
  client.dispose()
  client = createSocketClient()
}
