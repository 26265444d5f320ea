// The serial queue of cache tasks. Reads ("high") go before waiting writes
// ("normal"), but never more than eight in a row while a write waits.
export type CacheLane = 'high' | 'normal'

export const CACHE_HIGH_LANE_STREAK_MAX = 8

interface QueuedTask {
  lane: CacheLane
  run: () => Promise<void>
}

export class CacheTaskQueue {
  private readonly tasks: QueuedTask[] = []
  private draining = false
  private highStreak = 0

  enqueue(lane: CacheLane, run: () => Promise<void>): void {
    this.tasks.push({ lane, run })
    if (!this.draining) void this.drain()
  }

  private pick(): QueuedTask {
    let index = 0
    if (this.highStreak < CACHE_HIGH_LANE_STREAK_MAX) {
      const high = this.tasks.findIndex((t) => t.lane === 'high')
      if (high >= 0) index = high
    }
    const [task] = this.tasks.splice(index, 1)
    this.highStreak = task.lane === 'high' ? this.highStreak + 1 : 0
    return task
  }

  private async drain(): Promise<void> {
    this.draining = true
    try {
      while (this.tasks.length > 0) {
        try {
          await this.pick().run()
        } catch {
          // Run functions report their own failures; the queue goes on.
        }
      }
    } finally {
      this.draining = false
    }
  }
}
