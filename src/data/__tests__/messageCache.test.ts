import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { CacheTaskQueue, type CacheLane } from '@/data/cache/taskQueue'
import { cachePage, executed, msg, type CachePage } from '@/data/__tests__/harness'

describe('cache task queue', () => {
  it.each([
    ['before', 9],
    ['after', 11],
  ])('a write queued %s ten reads runs at place %i', async (where, place) => {
    const queue = new CacheTaskQueue()
    const order: string[] = []
    let release!: () => void
    const blocker = new Promise<void>((r) => (release = r))
    queue.enqueue('normal', () => blocker)
    const add = (name: string, lane: CacheLane) =>
      queue.enqueue(lane, async () => {
        order.push(name)
      })
    if (where === 'before') add('write', 'normal')
    for (let i = 1; i <= 10; i++) add(`read${i}`, 'high')
    if (where === 'after') add('write', 'normal')
    release()
    await vi.waitFor(() => expect(order).toHaveLength(11))
    expect(order.indexOf('write') + 1).toBe(place)
  })
})

describe('message cache lifecycle', () => {
  let page: CachePage
  beforeEach(async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    page = await cachePage()
  })
  afterEach(async () => {
    vi.useRealTimers()
    await page.dispose()
  })

  const meta = () => page.db().prepare('SELECT key, value FROM meta ORDER BY key').all()
  const count = (table: string) => (page.db().prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n

  it('shares one open per user and marks the first open of a new database as a new owner', async () => {
    const a = page.cache.openMessageCache('u1')
    const b = page.cache.openMessageCache('u1')
    expect(b).toBe(a)
    await a
    await page.cache.openMessageCache('u1')
    expect(page.bridge.callsOf('plugin:sql|load')).toHaveLength(1)
    expect(page.cache.wasCacheResetForNewOwner()).toBe(true)
    expect(meta()).toEqual([
      { key: 'api_base', value: 'http://localhost:8080' },
      { key: 'user_id', value: 'u1' },
    ])
  })

  it.each([
    ['another user', 'u9', 'http://localhost:8080', 0],
    ['the same user of another service', 'u1', 'https://elsewhere.example', 0],
    ['the same user and service', 'u1', 'http://localhost:8080', 1],
  ])('a cache left by %s', async (_name, user, origin, kept) => {
    await page.cache.openMessageCache('u1')
    await page.messages.cacheMessages('c1', [msg(1)])
    await page.cache.closeMessageCache()
    page.db().prepare("UPDATE meta SET value = ? WHERE key = 'user_id'").run(user)
    page.db().prepare("UPDATE meta SET value = ? WHERE key = 'api_base'").run(origin)
    page.db().exec("INSERT INTO board_doc VALUES ('b1', 't1', '{}', 1)")
    await page.cache.openMessageCache('u1')
    expect([count('messages'), count('board_doc'), count('channel_state')]).toEqual([kept, kept, kept])
    expect(meta()).toContainEqual({ key: 'user_id', value: 'u1' })
  })

  it('a failing task yields its fallback and the next task still runs', async () => {
    await page.cache.openMessageCache('u1')
    const failed = page.cache.runCacheTask(async () => {
      throw new Error('boom')
    }, 'fallback')
    const next = page.cache.runCacheTask(async (c) => (await c.query('SELECT 2 AS n')).values[0].n, 0)
    expect(await failed).toBe('fallback')
    expect(await next).toBe(2)
  })

  it('a task abandoned at its time limit does not get statements into the next transaction', async () => {
    await page.cache.openMessageCache('u1')
    vi.useFakeTimers()
    let resume!: () => void
    const slow = page.cache.runCacheTask(async (c) => {
      await c.run('BEGIN IMMEDIATE')
      await new Promise<void>((r) => (resume = r))
      await c.run("INSERT INTO meta VALUES ('slow', '1')")
      await c.run('COMMIT')
      return 'done'
    }, 'gave up')
    const next = page.messages.cacheMessages('c1', [msg(1), msg(2)])
    await vi.advanceTimersByTimeAsync(4000)
    expect(await slow).toBe('gave up')
    await vi.advanceTimersByTimeAsync(1000)
    resume()
    await vi.advanceTimersByTimeAsync(10)
    await next
    expect(count('messages')).toBe(2)
    expect(page.db().prepare("SELECT value FROM meta WHERE key = 'slow'").get()).toEqual({ value: '1' })
    const log = executed(page.bridge)
    expect(log.indexOf('COMMIT', log.indexOf("INSERT INTO meta VALUES ('slow', '1')"))).toBeLessThan(
      log.findIndex((q) => q.startsWith('INSERT OR REPLACE INTO messages')),
    )
    expect(page.cache.isMessageCacheDisabled()).toBe(false)
  })

  it('a task that never ends disables the cache instead of stalling the queue', async () => {
    await page.cache.openMessageCache('u1')
    vi.useFakeTimers()
    const hung = page.cache.runCacheTask(() => new Promise<string>(() => {}), 'gave up')
    const next = page.cache.runCacheTask(async () => 'ran', 'fallback')
    await vi.advanceTimersByTimeAsync(8000)
    expect(await hung).toBe('gave up')
    expect(await next).toBe('fallback')
    expect(page.cache.isMessageCacheDisabled()).toBe(true)
  })

  it('disables after a failed recreate, reopens at most twice, and a sign-out lets the next user try again', async () => {
    page.sql.before = (call) => {
      if (call.cmd === 'load') throw new Error('unable to open database file')
    }
    await page.cache.openMessageCache('u1')
    expect(page.cache.isMessageCacheDisabled()).toBe(true)
    expect(await page.cache.runCacheTask(async () => 'ran', 'fallback')).toBe('fallback')
    await page.cache.openMessageCache('u1')
    expect(page.bridge.callsOf('plugin:sql|load')).toHaveLength(2)

    await page.cache.reopenMessageCache()
    await page.cache.reopenMessageCache()
    await page.cache.reopenMessageCache()
    expect(page.bridge.callsOf('plugin:sql|load')).toHaveLength(6)

    page.sql.before = undefined
    await page.cache.closeMessageCache()
    await page.cache.openMessageCache('u2')
    expect(page.cache.isMessageCacheEnabled()).toBe(true)
    expect(await page.cache.runCacheTask(async () => 'ran', 'fallback')).toBe('ran')
  })

  it('an open that takes longer than 15 s disables the cache', async () => {
    vi.useFakeTimers()
    page.sql.before = (call) => (call.cmd === 'load' ? new Promise(() => {}) : undefined)
    const open = page.cache.openMessageCache('u1')
    const task = page.cache.runCacheTask(async () => 'ran', 'fallback')
    await vi.advanceTimersByTimeAsync(15000)
    await open
    expect(await task).toBe('fallback')
    expect(page.cache.isMessageCacheDisabled()).toBe(true)
  })
})

describe('plain web page', () => {
  it('runCacheTask yields the fallback without touching a driver', async () => {
    vi.resetModules()
    const { runCacheTask, openMessageCache, isMessageCacheEnabled } = await import('@/data/cache/messageCache')
    const task = vi.fn(async () => 'ran')
    await openMessageCache('u1')
    expect(await runCacheTask(task, 'fallback')).toBe('fallback')
    expect(task).not.toHaveBeenCalled()
    expect(isMessageCacheEnabled()).toBe(false)
  })
})
