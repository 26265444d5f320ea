// Who of the current team is online: a snapshot from the service, then kept
// current by "presence" frames until the connection drops.
import { defineStore } from 'pinia'
import { shallowRef, triggerRef } from 'vue'
import { getTeamPresence } from '@/api/presence'
import { onSocketMessage, type SocketMessage } from '@/services/socket'
import { isObject } from '@/types/guards'

/** The payload of a "presence" frame. */
interface PresenceUpdate {
  user_id: string
  online: boolean
  last_seen_at?: string
}

function toPresenceUpdate(payload: unknown): PresenceUpdate | null {
  if (!isObject(payload)) return null
  const { user_id, online, last_seen_at } = payload
  if (typeof user_id !== 'string' || user_id === '' || typeof online !== 'boolean') return null
  return { user_id, online, last_seen_at: typeof last_seen_at === 'string' ? last_seen_at : undefined }
}

export const usePresenceStore = defineStore('presence', () => {
  const onlineIds = shallowRef(new Map<string, true>())
  const lastSeen = shallowRef(new Map<string, string>())
  // A snapshot that arrives after a newer load or a reset must not win.
  let generation = 0

  function isOnline(userId: string): boolean {
    return userId !== '' && onlineIds.value.has(userId)
  }

  function lastSeenAt(userId: string): string | undefined {
    return lastSeen.value.get(userId)
  }

  async function load(teamId: string | null | undefined): Promise<void> {
    if (!teamId) return
    const mine = ++generation
    try {
      const reply = await getTeamPresence(teamId)
      if (mine !== generation) return
      const online = new Map<string, true>()
      for (const id of Array.isArray(reply?.online) ? reply.online : [])
        if (typeof id === 'string') online.set(id, true)
      const seen = new Map<string, string>()
      if (isObject(reply?.last_seen))
        for (const [id, at] of Object.entries(reply.last_seen)) if (typeof at === 'string') seen.set(id, at)
      onlineIds.value = online
      lastSeen.value = seen
    } catch {
      if (mine !== generation) return
      onlineIds.value = new Map()
      lastSeen.value = new Map()
    }
  }

  function apply(payload: unknown): void {
    const update = toPresenceUpdate(payload)
    if (!update) return
    const { user_id: userId, online, last_seen_at: seenAt } = update
    if (online) {
      if (lastSeen.value.delete(userId)) triggerRef(lastSeen)
      if (!onlineIds.value.has(userId)) {
        onlineIds.value.set(userId, true)
        triggerRef(onlineIds)
      }
      return
    }
    if (typeof seenAt === 'string' && seenAt !== '') {
      lastSeen.value.set(userId, seenAt)
      triggerRef(lastSeen)
    }
    if (onlineIds.value.delete(userId)) triggerRef(onlineIds)
  }

  function handleFrame(frame: SocketMessage): void {
    if (frame.type === 'presence') apply(frame.payload)
  }

  function subscribe(): () => void {
    return onSocketMessage(handleFrame)
  }

  function reset(): void {
    generation++
    onlineIds.value = new Map()
    lastSeen.value = new Map()
  }

  return { onlineIds, lastSeen, isOnline, lastSeenAt, load, apply, subscribe, reset }
})
