// Typing, voicing and sending indicators. Each is a "start" frame repeated while
// the activity lasts (receivers let it expire on their own) and one "stop".
// They are sent only while the socket is open and never kept for later.
import { sendSocketMessageIfOpen } from '@/services/socket'

export type ActivityKind = 'typing' | 'voicing' | 'sending'
export type ActivityState = 'start' | 'stop'

export const ACTIVITY_HEARTBEAT_MS = 4000
export const TYPING_IDLE_MS = 5000

interface Indicator {
  channelId: string
  kind: ActivityKind
  repeat: ReturnType<typeof setInterval>
  idle: ReturnType<typeof setTimeout> | null
}

const active = new Map<string, Indicator>()
const pendingSends = new Map<string, Set<string>>()

function indicatorKey(kind: ActivityKind, channelId: string): string {
  return `${channelId}|${kind}`
}

function sendActivity(channelId: string, kind: ActivityKind, state: ActivityState): void {
  sendSocketMessageIfOpen({ type: 'activity', payload: { channel_id: channelId, kind, state } })
}

function startIndicator(kind: ActivityKind, channelId: string): Indicator | undefined {
  if (!channelId) return undefined
  const key = indicatorKey(kind, channelId)
  const existing = active.get(key)
  if (existing) return existing
  const indicator: Indicator = {
    channelId,
    kind,
    repeat: setInterval(() => sendActivity(channelId, kind, 'start'), ACTIVITY_HEARTBEAT_MS),
    idle: null,
  }
  active.set(key, indicator)
  sendActivity(channelId, kind, 'start')
  return indicator
}

function clearTimers(indicator: Indicator): void {
  clearInterval(indicator.repeat)
  if (indicator.idle !== null) clearTimeout(indicator.idle)
}

export function stopIndicator(kind: ActivityKind, channelId: string): void {
  const key = indicatorKey(kind, channelId)
  const indicator = active.get(key)
  if (!indicator) return
  clearTimers(indicator)
  active.delete(key)
  sendActivity(channelId, kind, 'stop')
}

/** A keystroke in the composer: typing starts, and stops 5 s after the last one. */
export function noteTyping(channelId: string): void {
  const indicator = startIndicator('typing', channelId)
  if (!indicator) return
  if (indicator.idle !== null) clearTimeout(indicator.idle)
  indicator.idle = setTimeout(() => stopIndicator('typing', channelId), TYPING_IDLE_MS)
}

export function startVoicingIndicator(channelId: string): void {
  startIndicator('voicing', channelId)
}

export function stopVoicingIndicator(channelId: string): void {
  stopIndicator('voicing', channelId)
}

export function beginSendingIndicator(channelId: string, pendingId: string): void {
  if (!channelId || !pendingId) return
  let ids = pendingSends.get(channelId)
  if (!ids) pendingSends.set(channelId, (ids = new Set()))
  ids.add(pendingId)
  startIndicator('sending', channelId)
}

export function endSendingIndicator(channelId: string, pendingId: string): void {
  const ids = pendingSends.get(channelId)
  if (!ids) return
  ids.delete(pendingId)
  if (ids.size > 0) return
  pendingSends.delete(channelId)
  stopIndicator('sending', channelId)
}

/** Stops every indicator with its final frame and forgets the pending sends. */
export function stopAllIndicators(): void {
  for (const indicator of [...active.values()]) stopIndicator(indicator.kind, indicator.channelId)
  pendingSends.clear()
}

/** Clears every timer and both maps without sending anything. */
export function resetIndicators(): void {
  for (const indicator of active.values()) clearTimers(indicator)
  active.clear()
  pendingSends.clear()
}
