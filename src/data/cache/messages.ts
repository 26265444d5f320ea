// Message rows of the cache: the latest page and older history read from disk
// before the network answers, writes that keep the newest 500 rows per channel,
// batched single-message writes, and the deletes and wipes.
import type { Message } from '@/types/message'
import type { SqlConnection, SqlStatement } from '@/data/sql/types'
import {
  cacheReadLane,
  enqueueDestructiveCacheTask,
  isMessageCacheEnabled,
  runCacheTask,
} from '@/data/cache/messageCache'
import { addPendingWrite, dropPendingWrites, takePendingWrites } from '@/data/cache/pendingWrites'
import {
  MESSAGE_CACHE_COLUMNS,
  cacheRowToMessage,
  isCacheableMessage,
  messageToCacheRow,
  selectCacheable,
} from '@/data/cache/rows'
import { deleteByKeys, upsertStatements } from '@/data/cache/sqlBatches'

export const CACHE_MESSAGES_PER_CHANNEL = 500
export const CACHE_LATEST_PAGE_SIZE = 50
export const CACHE_HISTORY_PAGE_SIZE = 50
export const CACHE_WRITE_DEBOUNCE_MS = 400
/** 999 bound values divided by the 38 columns, rounded down. */
export const MESSAGE_UPSERT_BATCH_ROWS = 26

export interface ChannelCacheState {
  oldestSeq: number | null
  newestSeq: number | null
  hasMoreHistory: boolean
}

export interface CachedChannelPage {
  messages: Message[]
  state: ChannelCacheState | null
}

let cacheTeam: string | null = null

/** The team written into new channel_state rows; follows the current team. */
export function setCacheTeam(teamId: string | null): void {
  cacheTeam = teamId === '' ? null : teamId
}

function ensureChannelStateRow(channelId: string): SqlStatement {
  return {
    statement:
      'INSERT INTO channel_state (channel_id, team_id, oldest_seq, newest_seq, has_more_history, updated_at) ' +
      'VALUES (?, ?, NULL, NULL, 1, ?) ON CONFLICT(channel_id) DO UPDATE SET team_id = excluded.team_id ' +
      'WHERE channel_state.team_id IS NULL AND excluded.team_id IS NOT NULL',
    values: [channelId, cacheTeam, Date.now()],
  }
}

function trimCachedChannel(channelId: string): SqlStatement[] {
  const c = channelId
  return [
    {
      statement:
        'DELETE FROM messages WHERE channel_id = ? AND id NOT IN ' +
        '(SELECT id FROM messages WHERE channel_id = ? ORDER BY seq DESC LIMIT ?)',
      values: [c, c, CACHE_MESSAGES_PER_CHANNEL],
    },
    {
      statement:
        'UPDATE channel_state SET ' +
        'oldest_seq = (SELECT MIN(seq) FROM messages WHERE channel_id = ?), ' +
        'newest_seq = (SELECT MAX(seq) FROM messages WHERE channel_id = ?), ' +
        'has_more_history = CASE WHEN (SELECT COUNT(*) FROM messages WHERE channel_id = ?) >= ? THEN 1 ELSE has_more_history END, ' +
        'updated_at = ? WHERE channel_id = ?',
      values: [c, c, c, CACHE_MESSAGES_PER_CHANNEL, Date.now(), c],
    },
  ]
}

/** The statements of one write of a channel's messages: upserts, its state row, the trim. */
export function writeStatements(channelId: string, messages: Message[]): SqlStatement[] {
  const now = Date.now()
  const rows = messages.map((m) => messageToCacheRow(channelId, m, now))
  return [
    ...upsertStatements('messages', MESSAGE_CACHE_COLUMNS, rows, MESSAGE_UPSERT_BATCH_ROWS),
    ensureChannelStateRow(channelId),
    ...trimCachedChannel(channelId),
  ]
}

/** Writes messages of one channel in one transaction, then trims the channel to its newest 500. */
export async function cacheMessages(channelId: string, messages: readonly Message[]): Promise<void> {
  const keep = selectCacheable(messages)
  if (keep.length === 0) return
  await runCacheTask(async (conn) => {
    await conn.executeSet(writeStatements(channelId, keep), true)
  }, undefined)
}

/**
 * Makes the cached rows of `from`..`to` exactly the given page: rows of that range
 * the page lacks were deleted on the service and go. A page with nothing to cache
 * changes nothing, so an empty or unusable answer never empties a range.
 */
export async function replaceCachedRange(
  channelId: string,
  fromSeq: number,
  toSeq: number,
  messages: readonly Message[],
): Promise<void> {
  const keep = selectCacheable(messages)
  if (keep.length === 0) return
  // Ids of everything the page holds, cacheable or not: those rows still exist.
  const present = new Set(messages.map((m) => m.id))
  await runCacheTask(async (conn) => {
    const stale = await staleKeysInRange(conn, 'messages', 'id', channelId, fromSeq, toSeq, present)
    await conn.executeSet(
      [
        ...deleteByKeys('messages', 'channel_id = ? AND seq BETWEEN ? AND ?', [channelId, fromSeq, toSeq], 'id', stale),
        ...writeStatements(channelId, keep),
      ],
      true,
    )
  }, undefined)
}

/**
 * Keys of a channel's rows with `seq` in from..to that are not in `keep`. Read
 * first and deleted by key, so that no statement binds more than 999 values
 * however long the page is. Runs inside the caller's task: nothing else writes
 * between this read and the caller's transaction.
 */
export async function staleKeysInRange(
  conn: SqlConnection,
  table: string,
  keyExpr: string,
  channelId: string,
  fromSeq: number,
  toSeq: number,
  keep: ReadonlySet<string>,
  extraWhere = '',
): Promise<string[]> {
  const { values } = await conn.query(
    `SELECT DISTINCT ${keyExpr} AS k FROM ${table} WHERE channel_id = ? AND seq BETWEEN ? AND ?${extraWhere}`,
    [channelId, fromSeq, toSeq],
  )
  return values.map((r) => String(r.k)).filter((k) => !keep.has(k))
}

export async function updateChannelCacheState(
  channelId: string,
  changes: { hasMoreHistory?: boolean; oldestSeq?: number | null; newestSeq?: number | null },
): Promise<void> {
  const sets: string[] = []
  const values: (number | null)[] = []
  if (changes.hasMoreHistory !== undefined) {
    sets.push('has_more_history = ?')
    values.push(changes.hasMoreHistory ? 1 : 0)
  }
  if (changes.oldestSeq !== undefined) {
    sets.push('oldest_seq = ?')
    values.push(changes.oldestSeq)
  }
  if (changes.newestSeq !== undefined) {
    sets.push('newest_seq = ?')
    values.push(changes.newestSeq)
  }
  if (sets.length === 0) return
  sets.push('updated_at = ?')
  values.push(Date.now())
  await runCacheTask(async (conn) => {
    await conn.executeSet(
      [
        ensureChannelStateRow(channelId),
        {
          statement: `UPDATE channel_state SET ${sets.join(', ')} WHERE channel_id = ?`,
          values: [...values, channelId],
        },
      ],
      true,
    )
  }, undefined)
}

async function readPage(conn: SqlConnection, channelId: string, limit: number, beforeSeq?: number): Promise<Message[]> {
  const before = beforeSeq === undefined ? '' : ' AND seq < ?'
  const { values } = await conn.query(
    `SELECT * FROM messages WHERE channel_id = ? AND thread_root_id IS NULL${before} ORDER BY seq DESC LIMIT ?`,
    beforeSeq === undefined ? [channelId, limit] : [channelId, beforeSeq, limit],
  )
  return values.map(cacheRowToMessage).reverse()
}

async function readState(conn: SqlConnection, channelId: string): Promise<ChannelCacheState | null> {
  const { values } = await conn.query('SELECT * FROM channel_state WHERE channel_id = ?', [channelId])
  const row = values[0]
  if (!row) return null
  const num = (v: unknown) => (typeof v === 'number' ? v : null)
  return { oldestSeq: num(row.oldest_seq), newestSeq: num(row.newest_seq), hasMoreHistory: row.has_more_history !== 0 }
}

/** The latest page of channel messages (ascending) and the channel's cache state. */
export function readCachedChannel(channelId: string, limit = CACHE_LATEST_PAGE_SIZE): Promise<CachedChannelPage> {
  return runCacheTask(
    async (conn) => ({ messages: await readPage(conn, channelId, limit), state: await readState(conn, channelId) }),
    { messages: [], state: null },
    cacheReadLane(),
  )
}

export function readCachedHistoryBefore(
  channelId: string,
  beforeSeq: number,
  limit = CACHE_HISTORY_PAGE_SIZE,
): Promise<Message[]> {
  return runCacheTask((conn) => readPage(conn, channelId, limit, beforeSeq), [], cacheReadLane())
}

export function readChannelCacheState(channelId: string): Promise<ChannelCacheState | null> {
  return runCacheTask((conn) => readState(conn, channelId), null, cacheReadLane())
}

async function flushScheduledWrites(): Promise<void> {
  const byChannel = new Map<string, Message[]>()
  for (const { channelId, message } of takePendingWrites()) {
    const list = byChannel.get(channelId)
    if (list) list.push(message)
    else byChannel.set(channelId, [message])
  }
  for (const [channelId, messages] of byChannel) await cacheMessages(channelId, messages)
}

/**
 * Gathers single-message writes: all that arrive within 400 ms of the first
 * pending one go out together, one transaction per channel. A message scheduled
 * again replaces its pending copy but keeps its place.
 */
export function scheduleCacheWrite(channelId: string, message: Message): void {
  if (!isMessageCacheEnabled() || !isCacheableMessage(message)) return
  addPendingWrite(message.id, { channelId, message }, CACHE_WRITE_DEBOUNCE_MS, () => void flushScheduledWrites())
}

function senderUpdate(statement: string, values: (string | null)[]): Promise<void> {
  return runCacheTask(async (conn) => {
    await conn.run(statement, values, true)
  }, undefined)
}

export function renameCachedSender(senderId: string, name: string): Promise<void> {
  return senderUpdate('UPDATE messages SET sender_name = ? WHERE sender_id = ?', [name, senderId])
}

export function markCachedSenderInactive(senderId: string): Promise<void> {
  return senderUpdate('UPDATE messages SET sender_is_active = 0 WHERE sender_id = ?', [senderId])
}

export function setCachedSenderAvatar(senderId: string, avatarUrl: string | null): Promise<void> {
  return senderUpdate('UPDATE messages SET sender_avatar_url = ? WHERE sender_id = ?', [avatarUrl, senderId])
}

function destructive(statements: SqlStatement[]): Promise<void> {
  return enqueueDestructiveCacheTask(async (conn) => {
    await conn.executeSet(statements, true)
  })
}

export function deleteCachedMessage(messageId: string): Promise<void> {
  dropPendingWrites((_w, id) => id === messageId)
  return destructive([{ statement: 'DELETE FROM messages WHERE id = ?', values: [messageId] }])
}

export function dropCachedChannel(channelId: string): Promise<void> {
  dropPendingWrites((w) => w.channelId === channelId)
  return destructive(
    ['messages', 'channel_state', 'folders', 'message_folder', 'file_meta'].map((t) => ({
      statement: `DELETE FROM ${t} WHERE channel_id = ?`,
      values: [channelId],
    })),
  )
}

/**
 * Drops a channel's cached rows below `seq`: a run that no longer reaches the
 * newest page. The cache keeps one run up to the newest message, and older
 * pages come from the service again.
 */
export function dropCachedBelow(channelId: string, seq: number): Promise<void> {
  dropPendingWrites((w) => w.channelId === channelId && typeof w.message.seq === 'number' && w.message.seq < seq)
  return destructive([
    { statement: 'DELETE FROM messages WHERE channel_id = ? AND seq < ?', values: [channelId, seq] },
    {
      statement:
        'UPDATE channel_state SET oldest_seq = (SELECT MIN(seq) FROM messages WHERE channel_id = ?), ' +
        'has_more_history = 1, updated_at = ? WHERE channel_id = ?',
      values: [channelId, Date.now(), channelId],
    },
  ])
}

/** Forgets a team's channels, files and boards; channels without a known team stay. */
export function dropCachedTeam(teamId: string): Promise<void> {
  dropPendingWrites()
  const ofTeam = 'channel_id IN (SELECT channel_id FROM channel_state WHERE team_id = ?)'
  return destructive([
    ...['messages', 'folders', 'message_folder', 'file_meta'].map((t) => ({
      statement: `DELETE FROM ${t} WHERE ${ofTeam}`,
      values: [teamId],
    })),
    { statement: 'DELETE FROM board_list WHERE team_id = ?', values: [teamId] },
    { statement: 'DELETE FROM board_doc WHERE team_id = ?', values: [teamId] },
    // Last: the statements above look the team's channels up here.
    { statement: 'DELETE FROM channel_state WHERE team_id = ?', values: [teamId] },
  ])
}

/** Empties every data table; the owner (meta) and the download index stay. */
export function wipeMessageCache(): Promise<void> {
  dropPendingWrites()
  return destructive(
    ['messages', 'channel_state', 'folders', 'message_folder', 'file_meta', 'board_list', 'board_doc'].map((t) => ({
      statement: `DELETE FROM ${t}`,
    })),
  )
}
