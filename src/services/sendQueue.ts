// Frames put aside while the team's socket was down, kept per team in the
// preference store so they survive a reload and go out oldest first on the
// next open.
import type { SocketMessage } from '@/services/socketTypes'
import {
  STORAGE_KEYS,
  getStoredJson,
  getStoredValue,
  makeSendQueueKey,
  removeStoredValue,
  setStoredValue,
} from '@/services/storage'

export interface QueuedSend {
  id: string
  payload: SocketMessage
  createdAt: number
}

// Read-modify-write of one key runs after the previous one on that key settled,
// so entries put aside in quick succession are never lost.
const chains = new Map<string, Promise<unknown>>()

function serialized<T>(key: string, op: () => Promise<T>): Promise<T> {
  const prev = chains.get(key) ?? Promise.resolve()
  const next = prev.then(op, op)
  const tail = next.catch(() => undefined)
  chains.set(key, tail)
  void tail.then(() => {
    if (chains.get(key) === tail) chains.delete(key)
  })
  return next
}

/** The team's queue as stored; an absent key or text that is not a JSON list is empty. */
export async function readSendQueue(teamId: string): Promise<QueuedSend[]> {
  const parsed = await getStoredJson<unknown>(makeSendQueueKey(teamId), [])
  return Array.isArray(parsed) ? (parsed as QueuedSend[]) : []
}

/** Stores the whole list; the operations below call it in their turn on the team's key. */
export function writeSendQueue(teamId: string, entries: QueuedSend[]): Promise<void> {
  return setStoredValue(makeSendQueueKey(teamId), JSON.stringify(entries))
}

export function listQueuedSends(teamId: string): Promise<QueuedSend[]> {
  return serialized(makeSendQueueKey(teamId), () => readSendQueue(teamId))
}

function newEntry(payload: SocketMessage): QueuedSend {
  const now = Date.now()
  return { id: `${now}-${Math.random().toString(36).slice(2)}`, payload, createdAt: now }
}

export function enqueueSend(teamId: string, payload: SocketMessage): Promise<QueuedSend> {
  return serialized(makeSendQueueKey(teamId), async () => {
    const entry = newEntry(payload)
    await writeSendQueue(teamId, [...(await readSendQueue(teamId)), entry])
    return entry
  })
}

export function removeQueuedSend(teamId: string, id: string): Promise<void> {
  return serialized(makeSendQueueKey(teamId), async () => {
    await writeSendQueue(
      teamId,
      (await readSendQueue(teamId)).filter((e) => e.id !== id),
    )
  })
}

export function deleteSendQueue(teamId: string): Promise<void> {
  const key = makeSendQueueKey(teamId)
  return serialized(key, () => removeStoredValue(key))
}

/** Moves the queue of an earlier client version (one global key) in front of the team's queue. */
export function migrateLegacySendQueue(teamId: string): Promise<void> {
  return serialized(makeSendQueueKey(teamId), async () => {
    const text = await getStoredValue(STORAGE_KEYS.legacySendQueue)
    if (text === null || text === '') return
    await removeStoredValue(STORAGE_KEYS.legacySendQueue)
    let raw: unknown
    try {
      raw = JSON.parse(text)
    } catch {
      return
    }
    if (!Array.isArray(raw) || raw.length === 0) return
    await writeSendQueue(teamId, [...(raw as QueuedSend[]), ...(await readSendQueue(teamId))])
  })
}
