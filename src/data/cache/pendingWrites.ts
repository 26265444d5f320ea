// Single-message writes waiting for their batch (see scheduleCacheWrite), owned
// here. Kept apart so that closing the cache can drop them without depending on
// the writers.
import type { Message } from '@/types/message'

export interface PendingWrite {
  channelId: string
  message: Message
}

/** Message id -> latest copy; a Map keeps each message at its first place. */
const pending = new Map<string, PendingWrite>()
let timer: ReturnType<typeof setTimeout> | null = null

/**
 * Keeps the latest copy of a message for the next batch. The first write that
 * finds no timer running starts one of `ms`; later writes do not restart it.
 */
export function addPendingWrite(id: string, write: PendingWrite, ms: number, onFire: () => void): void {
  pending.set(id, write)
  if (timer !== null) return
  timer = setTimeout(() => {
    timer = null
    onFire()
  }, ms)
}

/** Takes every pending write, in order of first scheduling. */
export function takePendingWrites(): PendingWrite[] {
  const writes = [...pending.values()]
  pending.clear()
  return writes
}

/** Drops the pending writes that match (all when no test is given); stops the timer when none is left. */
export function dropPendingWrites(matches?: (write: PendingWrite, id: string) => boolean): void {
  for (const [id, write] of pending) {
    if (!matches || matches(write, id)) pending.delete(id)
  }
  if (pending.size === 0 && timer !== null) {
    clearTimeout(timer)
    timer = null
  }
}
