// Frames that could not go out at once. Each keeps the team that was current
// when it was sent, so a frame put aside for one team is never stored in or
// replayed into another team's socket. Frames of a known team move into that
// team's persisted queue; frames sent before any team was known wait in memory
// for the next open.
import type { QueuedSend } from '@/services/sendQueue'
import { enqueueSend, listQueuedSends, removeQueuedSend } from '@/services/sendQueue'
import type { SocketMessage } from '@/services/socketTypes'
import { getErrorMessage } from '@/services/errors'

/** The persisted per-team queue, as the outbox uses it. */
export interface SendQueueStore {
  enqueue(teamId: string, message: SocketMessage): Promise<unknown>
  list(teamId: string): Promise<QueuedSend[]>
  remove(teamId: string, id: string): Promise<void>
}

const persistedQueue: SendQueueStore = { enqueue: enqueueSend, list: listQueuedSends, remove: removeQueuedSend }

interface PendingFrame {
  team: string | null
  message: SocketMessage
}

export interface Outbox {
  /** Keeps a frame for later, tagged with the team it was meant for. */
  push(team: string | null, message: SocketMessage): void
  /** Moves every frame of a known team, front first, into that team's persisted queue. */
  persist(): void
  /**
   * Sends what waited for `team`: first the frames sent before any team was
   * known (they are the oldest), then its persisted queue oldest first (each
   * entry removed once handed over), then the frames in memory for it or for no
   * team. Stops as soon as `live` turns false. Rejects when the queue cannot be
   * read.
   */
  replay(team: string, send: (message: SocketMessage) => void, live: () => boolean): Promise<void>
  /** Drops the frames in memory (a team switch); persisted queues stay. */
  clear(): void
}

export function createOutbox(store: SendQueueStore = persistedQueue): Outbox {
  let frames: PendingFrame[] = []
  // Moves run one after another, so frames reach each queue in the order sent.
  let moving: Promise<void> = Promise.resolve()

  function takeFirst(test: (f: PendingFrame) => boolean): PendingFrame | undefined {
    const i = frames.findIndex(test)
    return i < 0 ? undefined : frames.splice(i, 1)[0]
  }

  return {
    push(team, message) {
      frames.push({ team, message })
    },

    persist() {
      if (!frames.some((f) => f.team !== null)) return
      moving = moving.then(async () => {
        for (let f = takeFirst((x) => x.team !== null); f; f = takeFirst((x) => x.team !== null)) {
          try {
            await store.enqueue(f.team as string, f.message)
          } catch (e) {
            console.error('[ws] could not keep a frame for later', getErrorMessage(e))
          }
        }
      })
    },

    async replay(team, send, live) {
      const sendWaiting = (test: (f: PendingFrame) => boolean) => {
        while (live()) {
          const f = takeFirst(test)
          if (!f) return
          send(f.message)
        }
      }
      if (!live()) return
      sendWaiting((x) => x.team === null)
      await moving
      if (!live()) return
      for (const entry of await store.list(team)) {
        if (!live()) return
        send(entry.payload)
        try {
          await store.remove(team, entry.id)
        } catch (e) {
          // The frame went out; what follows must not wait behind a storage failure.
          console.error('[ws] could not drop a replayed frame from the queue', getErrorMessage(e))
        }
      }
      sendWaiting((x) => x.team === team || x.team === null)
    },

    clear() {
      frames = []
    },
  }
}
