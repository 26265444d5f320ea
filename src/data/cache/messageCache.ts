// The one connection to the cache database: opened for the signed-in user, wiped
// when it holds another user's (or another service's) data, recreated when broken,
// disabled when that fails or takes too long. Every use of the connection is a
// task of one serial queue, and a task never throws: it yields its fallback.
import { API_ORIGIN } from '@/services/config'
import { getErrorMessage } from '@/services/errors'
import { isInstalledApp } from '@/services/platform'
import { addListener, callEach } from '@/utils/listeners'
import { loadSqlDriver } from '@/data/sql'
import type { SqlConnection, SqlDriver } from '@/data/sql/types'
import { dropPendingWrites } from '@/data/cache/pendingWrites'
import { MESSAGE_CACHE_MIGRATIONS, ensureCacheSchema } from '@/data/cache/schema'
import { CacheTaskQueue, type CacheLane } from '@/data/cache/taskQueue'

export const MESSAGE_CACHE_DB_NAME = 'orvendal_cache'
export const MESSAGE_CACHE_SCHEMA_VERSION = 16
export const CACHE_OPEN_TIMEOUT_MS = 15000
export const CACHE_OP_TIMEOUT_MS = 4000
export const CACHE_REOPEN_BUDGET = 2

export type CacheTask<T> = (connection: SqlConnection) => Promise<T>
export type { CacheLane }

/** Tables emptied when the cache changes hands (meta is rewritten instead). */
const OWNED_TABLES = [
  'messages',
  'channel_state',
  'file_cache',
  'folders',
  'message_folder',
  'file_meta',
  'board_list',
  'board_doc',
]

let driver: SqlDriver | null = null
let connection: SqlConnection | null = null
let openPromise: Promise<void> | null = null
let openUser: string | null = null
let disabled = false
let newOwner = false
let reopenBudget = CACHE_REOPEN_BUDGET
/** Bumped by every open and close; work of an older open no longer changes the state. */
let generation = 0
let pendingDestructive = 0
const queue = new CacheTaskQueue()
const closeListeners: (() => void)[] = []

/** The first of the promise's result and `fallback` after `ms`; logs when the time ran out. */
export function withTimeout<T>(promise: Promise<T>, fallback: T, label: string, ms = CACHE_OP_TIMEOUT_MS): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      console.warn(`[messageCache] ${label} timed out after ${ms}ms`)
      resolve(fallback)
    }, ms)
    promise.then(
      (v) => {
        clearTimeout(timer)
        resolve(v)
      },
      (e) => {
        clearTimeout(timer)
        reject(e)
      },
    )
  })
}

function disable(reason: unknown): void {
  console.warn('[messageCache] disabled', getErrorMessage(reason))
  disabled = true
  connection = null
}

async function openDatabase(gen: number): Promise<void> {
  driver ??= await loadSqlDriver()
  if (!driver) throw new Error('no sqlite driver for this platform')
  const conn = await driver.open({
    database: MESSAGE_CACHE_DB_NAME,
    version: MESSAGE_CACHE_SCHEMA_VERSION,
    upgrades: [...MESSAGE_CACHE_MIGRATIONS],
  })
  if (gen === generation) connection = conn
  await ensureCacheSchema(conn)
}

async function deleteDatabase(): Promise<void> {
  const conn = connection
  connection = null
  if (conn) {
    try {
      await conn.delete()
      return
    } catch {
      // Fall through to the driver's own delete.
    }
  }
  if (driver) await driver.deleteDatabase(MESSAGE_CACHE_DB_NAME)
}

async function bindOwner(userId: string): Promise<void> {
  const conn = connection
  if (!conn) return
  const { values } = await conn.query("SELECT key, value FROM meta WHERE key IN ('user_id', 'api_base')")
  const stored = new Map(values.map((r) => [r.key, typeof r.value === 'string' ? r.value : null]))
  if (stored.get('user_id') === userId && stored.get('api_base') === API_ORIGIN) return
  newOwner = true
  await conn.executeSet(
    [
      ...OWNED_TABLES.map((t) => ({ statement: `DELETE FROM ${t}` })),
      { statement: 'INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)', values: ['user_id', userId] },
      { statement: 'INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)', values: ['api_base', API_ORIGIN] },
    ],
    true,
  )
}

/** Resolves true when done, whether the cache came up or was disabled. */
async function openAndBind(userId: string, gen: number): Promise<boolean> {
  try {
    await openDatabase(gen)
    if (gen === generation) await bindOwner(userId)
  } catch (first) {
    if (gen !== generation) return true
    console.warn('[messageCache] open failed, recreating', getErrorMessage(first))
    try {
      await deleteDatabase()
      await openDatabase(gen)
      if (gen === generation) await bindOwner(userId)
    } catch (second) {
      if (gen === generation) disable(second)
    }
  }
  return true
}

/** Opens the cache for the user; one open per user at a time. Callers need not wait. */
export function openMessageCache(userId: string): Promise<void> {
  if (!isInstalledApp() || disabled) return Promise.resolve()
  if (openPromise && openUser === userId) return openPromise
  const previous = openPromise
  const gen = ++generation
  openUser = userId
  openPromise = (async () => {
    // A previous user's open must not bind its owner after ours.
    await previous
    const done = await withTimeout(openAndBind(userId, gen), false, 'open', CACHE_OPEN_TIMEOUT_MS)
    if (!done && gen === generation) {
      disabled = true
      connection = null
    }
  })()
  return openPromise
}

/** After the cache was disabled: tries again for the same user, at most twice per page load. */
export function reopenMessageCache(): Promise<void> {
  if (!disabled || openUser === null || reopenBudget <= 0) return Promise.resolve()
  reopenBudget -= 1
  disabled = false
  openPromise = null
  return openMessageCache(openUser)
}

/**
 * Called when the cache closes, which ends the signed-in user's session for the
 * data layer: what other parts keep for that user (the download index's memory)
 * is dropped before the next user's cache opens.
 */
export function onMessageCacheClose(listener: () => void): () => void {
  return addListener(closeListeners, listener)
}

/**
 * Forgets the connection, the driver and the open, dropping scheduled writes. The
 * disabled flag is cleared too: the next user (after a sign-out) gets a fresh try.
 */
export async function closeMessageCache(): Promise<void> {
  dropPendingWrites()
  callEach(closeListeners, undefined, (e) => console.warn('[messageCache] close listener failed', e))
  generation += 1
  const conn = connection
  const drv = driver
  connection = null
  driver = null
  openPromise = null
  openUser = null
  disabled = false
  try {
    await conn?.close()
    await drv?.close(MESSAGE_CACHE_DB_NAME)
  } catch (e) {
    console.warn('[messageCache] close failed', getErrorMessage(e))
  }
}

export function isMessageCacheEnabled(): boolean {
  return isInstalledApp() && !disabled
}

export function isMessageCacheDisabled(): boolean {
  return disabled
}

export function wasCacheResetForNewOwner(): boolean {
  return newOwner
}

/** Runs one task under the operation guard; `settled` ends when the task itself has ended. */
async function guarded<T>(task: CacheTask<T>, fallback: T): Promise<{ value: T; settled: Promise<unknown> }> {
  const none = { value: fallback, settled: Promise.resolve() }
  if (!isMessageCacheEnabled()) return none
  if (openPromise) await openPromise
  const conn = connection
  if (!conn || disabled) return none
  const run = task(conn)
  const settled = run.catch(() => undefined)
  try {
    return { value: await withTimeout(run, fallback, 'operation'), settled }
  } catch (e) {
    console.warn('[messageCache]', getErrorMessage(e))
    return { value: fallback, settled }
  }
}

/**
 * Runs a task on the open connection in the serial queue; yields `fallback` when the
 * cache is off, disabled, failing or slower than 4000 ms.
 */
export function runCacheTask<T>(task: CacheTask<T>, fallback: T, lane: CacheLane = 'normal'): Promise<T> {
  if (!isInstalledApp()) return Promise.resolve(fallback)
  return new Promise<T>((resolve) => {
    queue.enqueue(lane, async () => {
      const gen = generation
      const { value, settled } = await guarded(task, fallback)
      resolve(value)
      // A task abandoned at its time limit may still be sending statements; the
      // next task must not begin its transaction until it has finished. One that
      // does not finish within another limit has left the connection unusable.
      const finished = await withTimeout(
        settled.then(() => true),
        false,
        'abandoned operation',
        CACHE_OP_TIMEOUT_MS,
      )
      if (!finished && gen === generation && !disabled) disable(new Error('an abandoned task did not finish'))
    })
  })
}

/** A normal-lane task that holds reads back (see cacheReadLane) until it has run. */
export function enqueueDestructiveCacheTask(task: CacheTask<void>): Promise<void> {
  pendingDestructive += 1
  return runCacheTask(task, undefined).finally(() => {
    pendingDestructive -= 1
  })
}

/** Message reads go in the normal lane while a delete or wipe waits, so none overtakes it. */
export function cacheReadLane(): CacheLane {
  return pendingDestructive > 0 ? 'normal' : 'high'
}
