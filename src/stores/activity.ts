// Who is typing, recording a voice note or sending files in which channel, from
// other members' "activity" frames. Entries expire on their own, so a sender that
// crashed mid-activity needs no final frame.
import { defineStore } from 'pinia'
import { computed, shallowRef, triggerRef } from 'vue'
import type { ActivityKind } from '@/services/activity'
import { onSocketMessage, type SocketMessage } from '@/services/socket'
import { useChannelsStore } from './channels'
import { useSessionStore } from './session'

export const ACTIVITY_TTL_MS = 6000
/** The longest lifetime a frame may ask for: a huge `ttl_ms` must not pin an indicator for good. */
export const ACTIVITY_TTL_MAX_MS = 30_000
export const ACTIVITY_SWEEP_MS = 1000

/** Highest first: one person voicing and typing shows as voicing. */
const PRIORITY: Record<ActivityKind, number> = { voicing: 3, sending: 2, typing: 1 }

export interface ActivityEntry {
  channelId: string
  userId: string
  userName: string
  kind: ActivityKind
  expiresAt: number
  startedAt: number
}

export interface ActivityActor {
  userId: string
  userName: string
  kind: ActivityKind
}

function isKind(value: unknown): value is ActivityKind {
  return typeof value === 'string' && Object.hasOwn(PRIORITY, value)
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value !== ''
}

export const useActivityStore = defineStore('activity', () => {
  const session = useSessionStore()
  const channels = useChannelsStore()

  const entries = shallowRef(new Map<string, ActivityEntry>())
  let sweepTimer: ReturnType<typeof setInterval> | null = null

  function apply(payload: unknown): void {
    if (payload === null || typeof payload !== 'object') return
    const p = payload as Record<string, unknown>
    const { channel_id: channelId, user_id: userId, kind, state } = p
    if (!nonEmptyText(channelId) || !nonEmptyText(userId) || !isKind(kind)) return
    if (userId === session.userId()) return
    const key = `${channelId}|${userId}|${kind}`
    if (state === 'stop') {
      if (entries.value.delete(key)) triggerRef(entries)
      if (entries.value.size === 0) stopSweep()
      return
    }
    if (state !== 'start') return
    const ttl = typeof p.ttl_ms === 'number' && p.ttl_ms > 0 ? Math.min(p.ttl_ms, ACTIVITY_TTL_MAX_MS) : ACTIVITY_TTL_MS
    const now = Date.now()
    entries.value.set(key, {
      channelId,
      userId,
      userName: typeof p.user_name === 'string' ? p.user_name : '',
      kind,
      expiresAt: now + ttl,
      startedAt: entries.value.get(key)?.startedAt ?? now,
    })
    triggerRef(entries)
    if (sweepTimer === null) sweepTimer = setInterval(sweep, ACTIVITY_SWEEP_MS)
  }

  function sweep(): void {
    const now = Date.now()
    let changed = false
    for (const [key, entry] of entries.value) {
      if (entry.expiresAt <= now) changed = entries.value.delete(key) || changed
    }
    if (changed) triggerRef(entries)
    if (entries.value.size === 0) stopSweep()
  }

  function stopSweep(): void {
    if (sweepTimer !== null) clearInterval(sweepTimer)
    sweepTimer = null
  }

  function actorsFor(channelId: string): ActivityActor[] {
    if (!channelId) return []
    const strongest = new Map<string, ActivityEntry>()
    for (const entry of entries.value.values()) {
      if (entry.channelId !== channelId) continue
      const held = strongest.get(entry.userId)
      if (!held || PRIORITY[entry.kind] > PRIORITY[held.kind]) strongest.set(entry.userId, entry)
    }
    return [...strongest.values()]
      .sort((a, b) => a.startedAt - b.startedAt)
      .map(({ userId, userName, kind }) => ({ userId, userName, kind }))
  }

  const activeActors = computed(() => actorsFor(channels.activeChannelId))
  const isActive = computed(() => activeActors.value.length > 0)

  function handleFrame(frame: SocketMessage): void {
    if (frame.type === 'activity') apply(frame.payload)
  }

  function subscribe(): () => void {
    return onSocketMessage(handleFrame)
  }

  function forgetChannel(channelId: string): void {
    let changed = false
    for (const [key, entry] of entries.value) {
      if (entry.channelId === channelId) changed = entries.value.delete(key) || changed
    }
    if (changed) triggerRef(entries)
    if (entries.value.size === 0) stopSweep()
  }

  // A channel the user lost takes its indicators with it.
  channels.onChannelDropped(forgetChannel)

  function reset(): void {
    stopSweep()
    entries.value = new Map()
  }

  return { entries, apply, actorsFor, activeActors, isActive, subscribe, forgetChannel, reset }
})
