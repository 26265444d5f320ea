// Single-message writes waiting for their batch (see scheduleCacheWrite). Kept
// apart so that closing the cache can drop them without depending on the writers.
import type { Message } from '../../types/message'

export interface PendingWrite {
  channelId: string
  message: Message
}

/** Message id -> latest copy; a Map keeps each message at its first place. */
export const pendingWrites = new Map<string, PendingWrite>()

let timer: ReturnType<typeof setTimeout> | null = null

export function isWriteTimerRunning(): boolean {
  return timer !== null
}

export function startWriteTimer(ms: number, onFire: () => void): void {
  timer = setTimeout(() => {
    timer = null
    onFire()
  }, ms)
}

/** Drops the pending writes that match (all when no test is given); stops the timer when none is left. */
export function dropPendingWrites(matches?: (write: PendingWrite, id: string) => boolean): void {
  for (const [id, write] of pendingWrites) {
    if (!matches || matches(write, id)) pendingWrites.delete(id)
  }
  if (pendingWrites.size === 0 && timer !== null) {
    clearTimeout(timer)
    timer = null
  }
}
