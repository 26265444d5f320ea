// Channel file listings on disk: folders, which folder each message's files are
// in, and file entries (one per file, so an album gives one per attachment). File
// messages cached in messages but not yet listed in file_meta count as files too.
import type { FileListEntry, FilePage, Folder, FolderListing } from '@/types/files'
import type { SqlRow, SqlStatement, SqlValue } from '@/data/sql/types'
import { isMessageCacheEnabled, runCacheTask } from '@/data/cache/messageCache'
import { staleKeysInRange } from '@/data/cache/messages'
import { deleteByKeys, upsertStatements } from '@/data/cache/sqlBatches'

export const FILE_LIST_PAGE_SIZE = 50
export const FILE_META_MAX_PER_CHANNEL = 1000
/** 999 bound values divided by the 14 columns of file_meta, rounded down. */
export const FILE_META_BATCH_ROWS = 71

const FILE_META_COLUMNS = [
  'id',
  'channel_id',
  'seq',
  'sender_id',
  'sender_name',
  'file_name',
  'file_size',
  'file_mime_type',
  'file_url',
  'file_thumbnail_url',
  'created_at',
  'message_id',
  'position',
  'cached_at',
]
const FOLDER_COLUMNS = ['id', 'channel_id', 'team_id', 'name', 'created_at', 'updated_at', 'cached_at']
const MESSAGE_FOLDER_COLUMNS = ['message_id', 'channel_id', 'folder_id', 'updated_at']

/** The message a file_meta row belongs to (rows from before message_id existed: their own id). */
const FM_MESSAGE = 'COALESCE(fm.message_id, fm.id)'
const hasFile = (alias: string) => `${alias}file_url IS NOT NULL AND ${alias}file_url <> ''`
const HAS_FILE = hasFile('m.')
const NOT_COVERED = 'NOT EXISTS (SELECT 1 FROM file_meta c WHERE c.channel_id = m.channel_id AND c.message_id = m.id)'

export function isFileListCacheEnabled(): boolean {
  return isMessageCacheEnabled()
}

const text = (v: unknown) => (typeof v === 'string' ? v : '')
const num = (v: unknown) => (typeof v === 'number' ? v : 0)

function rowToEntry(r: SqlRow): FileListEntry {
  const entry: FileListEntry = {
    id: text(r.id),
    message_id: text(r.message_id) || text(r.id),
    position: num(r.position),
    seq: num(r.seq),
    sender_id: text(r.sender_id),
    sender_name: text(r.sender_name),
    file_name: text(r.file_name),
    file_size: num(r.file_size),
    file_mime_type: text(r.file_mime_type),
    file_url: text(r.file_url),
    created_at: text(r.created_at),
  }
  if (text(r.file_thumbnail_url) !== '') entry.file_thumbnail_url = text(r.file_thumbnail_url)
  if (text(r.folder_id) !== '') entry.folder_id = text(r.folder_id)
  return entry
}

/**
 * A channel's files, newest first. `folderId` null: files in no existing folder;
 * a folder id: that folder's files; absent: all files.
 */
export function readCachedFileList(
  channelId: string,
  options: { limit?: number; folderId?: string | null; beforeSeq?: number } = {},
): Promise<FilePage> {
  const limit = options.limit ?? FILE_LIST_PAGE_SIZE
  const conditions = (seqColumn: string): { sql: string; values: SqlValue[] } => {
    let sql = ''
    const values: SqlValue[] = []
    if (typeof options.beforeSeq === 'number') {
      sql += ` AND ${seqColumn} < ?`
      values.push(options.beforeSeq)
    }
    if (options.folderId === null) sql += ' AND f.id IS NULL'
    else if (options.folderId !== undefined) {
      sql += ' AND f.id = ?'
      values.push(options.folderId)
    }
    return { sql, values }
  }
  const fileArm = conditions('fm.seq')
  const messageArm = conditions('m.seq')
  const query =
    'SELECT * FROM (SELECT fm.id AS id, fm.message_id AS message_id, fm.position AS position, fm.seq AS seq, ' +
    'fm.sender_id AS sender_id, fm.sender_name AS sender_name, fm.file_name AS file_name, fm.file_size AS file_size, ' +
    'fm.file_mime_type AS file_mime_type, fm.file_url AS file_url, fm.file_thumbnail_url AS file_thumbnail_url, ' +
    'fm.created_at AS created_at, f.id AS folder_id FROM file_meta fm ' +
    `LEFT JOIN message_folder mf ON mf.message_id = ${FM_MESSAGE} LEFT JOIN folders f ON f.id = mf.folder_id ` +
    `WHERE fm.channel_id = ?${fileArm.sql} ORDER BY fm.seq DESC LIMIT ?) ` +
    'UNION ALL ' +
    'SELECT * FROM (SELECT m.id AS id, m.id AS message_id, 0 AS position, m.seq AS seq, m.sender_id AS sender_id, ' +
    'm.sender_name AS sender_name, m.file_name AS file_name, m.file_size AS file_size, ' +
    'm.file_mime_type AS file_mime_type, m.file_url AS file_url, m.file_thumbnail_url AS file_thumbnail_url, ' +
    'm.created_at AS created_at, f.id AS folder_id FROM messages m ' +
    'LEFT JOIN message_folder mf ON mf.message_id = m.id LEFT JOIN folders f ON f.id = mf.folder_id ' +
    `WHERE m.channel_id = ? AND ${HAS_FILE} AND ${NOT_COVERED}${messageArm.sql} ORDER BY m.seq DESC LIMIT ?) ` +
    'ORDER BY seq DESC LIMIT ?'
  const values = [channelId, ...fileArm.values, limit + 1, channelId, ...messageArm.values, limit + 1, limit + 1]
  return runCacheTask(
    async (conn) => {
      const rows = (await conn.query(query, values)).values
      return { files: rows.slice(0, limit).map(rowToEntry), has_more: rows.length > limit }
    },
    { files: [], has_more: false },
    'high',
  )
}

/** The channel's folders by name, each counting its messages with files once, and the unorganised files. */
export function readCachedFolders(channelId: string): Promise<FolderListing> {
  const c = channelId
  const foldersQuery =
    'SELECT f.id, f.team_id, f.channel_id, f.name, f.created_at, f.updated_at, ' +
    '(SELECT COUNT(*) FROM message_folder mf WHERE mf.channel_id = ? AND mf.folder_id = f.id AND (' +
    `EXISTS (SELECT 1 FROM file_meta fm WHERE fm.channel_id = ? AND ${FM_MESSAGE} = mf.message_id) OR ` +
    `EXISTS (SELECT 1 FROM messages m WHERE m.channel_id = ? AND m.id = mf.message_id AND ${HAS_FILE}))) AS file_count ` +
    'FROM folders f WHERE f.channel_id = ? ORDER BY f.name'
  const unorganizedQuery =
    'SELECT (SELECT COUNT(*) FROM file_meta fm ' +
    `LEFT JOIN message_folder mf ON mf.message_id = ${FM_MESSAGE} LEFT JOIN folders f ON f.id = mf.folder_id ` +
    'WHERE fm.channel_id = ? AND f.id IS NULL) + (SELECT COUNT(*) FROM messages m ' +
    'LEFT JOIN message_folder mf ON mf.message_id = m.id LEFT JOIN folders f ON f.id = mf.folder_id ' +
    `WHERE m.channel_id = ? AND ${HAS_FILE} AND ${NOT_COVERED} AND f.id IS NULL) AS total`
  return runCacheTask(
    async (conn) => {
      const folders = (await conn.query(foldersQuery, [c, c, c, c])).values.map((r): Folder => ({
        id: text(r.id),
        team_id: text(r.team_id),
        channel_id: text(r.channel_id),
        name: text(r.name),
        file_count: num(r.file_count),
        created_at: text(r.created_at),
        updated_at: text(r.updated_at),
      }))
      const total = (await conn.query(unorganizedQuery, [c, c])).values[0]?.total
      return { folders, unorganized_count: num(total) }
    },
    { folders: [], unorganized_count: 0 },
    'high',
  )
}

/** The channel's folder list becomes exactly `folders`. */
export function replaceCachedFolders(channelId: string, folders: readonly Folder[]): Promise<void> {
  const now = Date.now()
  const rows = folders.map((f) => [
    f.id,
    channelId,
    f.team_id ?? null,
    f.name,
    f.created_at ?? null,
    f.updated_at ?? null,
    now,
  ])
  return write([
    { statement: 'DELETE FROM folders WHERE channel_id = ?', values: [channelId] },
    ...upsertStatements('folders', FOLDER_COLUMNS, rows, FILE_META_BATCH_ROWS),
  ])
}

const messageOf = (e: Partial<FileListEntry> & { id: string }) => e.message_id || e.id

function cacheStatements(channelId: string, entries: readonly FileListEntry[]): SqlStatement[] {
  const now = Date.now()
  const opt = (v: unknown): SqlValue => (typeof v === 'string' || typeof v === 'number' ? v : null)
  const fileRows = entries.map((e) => [
    e.id,
    channelId,
    e.seq,
    opt(e.sender_id),
    opt(e.sender_name),
    opt(e.file_name),
    opt(e.file_size),
    opt(e.file_mime_type),
    opt(e.file_url),
    opt(e.file_thumbnail_url),
    opt(e.created_at),
    messageOf(e),
    e.position ?? 0,
    now,
  ])
  // An entry without a folder resets its message's mapping to no folder.
  const folderRows = entries.map((e) => [messageOf(e), channelId, e.folder_id ?? null, now])
  const c = channelId
  return [
    ...upsertStatements('file_meta', FILE_META_COLUMNS, fileRows, FILE_META_BATCH_ROWS),
    ...upsertStatements('message_folder', MESSAGE_FOLDER_COLUMNS, folderRows, FILE_META_BATCH_ROWS),
    {
      statement:
        'DELETE FROM file_meta WHERE channel_id = ? AND id NOT IN ' +
        '(SELECT id FROM file_meta WHERE channel_id = ? ORDER BY seq DESC LIMIT ?)',
      values: [c, c, FILE_META_MAX_PER_CHANNEL],
    },
    {
      statement:
        'DELETE FROM message_folder WHERE channel_id = ? ' +
        'AND message_id NOT IN (SELECT COALESCE(message_id, id) FROM file_meta WHERE channel_id = ?) ' +
        `AND message_id NOT IN (SELECT m.id FROM messages m WHERE m.channel_id = ? AND ${HAS_FILE})`,
      values: [c, c, c],
    },
  ]
}

function write(statements: SqlStatement[]): Promise<void> {
  return runCacheTask(async (conn) => {
    await conn.executeSet(statements, true)
  }, undefined)
}

/** Adds or updates file entries and their folder mappings (pages filtered by folder, further pages). */
export async function cacheFileEntries(channelId: string, entries: readonly FileListEntry[]): Promise<void> {
  if (entries.length === 0) return
  await write(cacheStatements(channelId, entries))
}

/**
 * As cacheFileEntries, after removing what the given unfiltered page shows to be
 * gone within its range of sequence numbers: file entries, and file messages the
 * service no longer lists.
 */
export async function replaceCachedFileRange(channelId: string, entries: readonly FileListEntry[]): Promise<void> {
  if (entries.length === 0) return
  const seqs = entries.map((e) => e.seq).filter((s): s is number => typeof s === 'number' && Number.isFinite(s))
  if (seqs.length === 0) return cacheFileEntries(channelId, entries)
  const low = Math.min(...seqs)
  const high = Math.max(...seqs)
  const keep = new Set(entries.map(messageOf))
  const inRange = 'channel_id = ? AND seq BETWEEN ? AND ?'
  await runCacheTask(async (conn) => {
    const staleFiles = await staleKeysInRange(conn, 'file_meta', 'COALESCE(message_id, id)', channelId, low, high, keep)
    const staleMessages = await staleKeysInRange(
      conn,
      'messages',
      'id',
      channelId,
      low,
      high,
      keep,
      ` AND ${hasFile('')}`,
    )
    await conn.executeSet(
      [
        ...deleteByKeys('file_meta', inRange, [channelId, low, high], 'COALESCE(message_id, id)', staleFiles),
        ...deleteByKeys('messages', `${inRange} AND ${hasFile('')}`, [channelId, low, high], 'id', staleMessages),
        ...cacheStatements(channelId, entries),
      ],
      true,
    )
  }, undefined)
}

/** Forgets the files and folder mappings of the given messages. */
export async function dropCachedFileEntries(channelId: string, messageIds: readonly string[]): Promise<void> {
  const ids = [...new Set(messageIds.filter((id) => typeof id === 'string' && id !== ''))]
  if (ids.length === 0) return
  await write([
    ...deleteByKeys('file_meta', 'channel_id = ?', [channelId], 'message_id', ids),
    ...deleteByKeys('message_folder', 'channel_id = ?', [channelId], 'message_id', ids),
  ])
}

/** Records a message's folder after the user moved it (null: no folder). */
export function setCachedMessageFolder(channelId: string, messageId: string, folderId: string | null): Promise<void> {
  return runCacheTask(async (conn) => {
    await conn.run(
      'INSERT OR REPLACE INTO message_folder (message_id, channel_id, folder_id, updated_at) VALUES (?, ?, ?, ?)',
      [messageId, channelId, folderId, Date.now()],
    )
  }, undefined)
}

/** Forgets a deleted folder; its messages, in every channel, become unorganised. */
export function dropCachedFolder(channelId: string, folderId: string): Promise<void> {
  return write([
    { statement: 'DELETE FROM folders WHERE id = ? AND channel_id = ?', values: [folderId, channelId] },
    {
      statement: 'UPDATE message_folder SET folder_id = NULL, updated_at = ? WHERE folder_id = ?',
      values: [Date.now(), folderId],
    },
  ])
}
