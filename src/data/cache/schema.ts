// The cache database's tables at schema version 16, the steps that bring any older
// database there, and the repair that recreates objects missing entirely.
//
// Client-written times (cached_at, updated_at of channel_state and message_folder,
// downloaded_at, last_accessed_at) are integers of milliseconds; times copied from
// the service stay its text. JSON columns hold a record's JSON text or NULL.
import type { SchemaUpgrade, SqlConnection } from '@/data/sql/types'

/** Columns of messages as the first schema step created them. */
const MESSAGE_COLUMNS_V1 = [
  'id TEXT PRIMARY KEY NOT NULL',
  'channel_id TEXT NOT NULL',
  'seq INTEGER NOT NULL',
  'sender_id TEXT NOT NULL',
  'sender_name TEXT',
  'content TEXT',
  'created_at TEXT NOT NULL',
  'voice_url TEXT',
  'voice_duration REAL',
  'voice_waveform TEXT',
  'file_url TEXT',
  'file_name TEXT',
  'file_size INTEGER',
  'file_mime_type TEXT',
  'file_thumbnail_url TEXT',
  'link_url TEXT',
  'link_preview TEXT',
  'reply_to_id TEXT',
  'reply_to TEXT',
  'thread_root_id TEXT',
  'reply_count INTEGER',
  'last_reply_at TEXT',
  'read_by TEXT',
  'reactions TEXT',
]

/** Columns added to messages by later steps, in the order they came. */
const MESSAGE_COLUMNS_LATER = [
  'kind TEXT',
  'event_user_id TEXT',
  'event_user_name TEXT',
  'pinned_at TEXT',
  'pinned_by TEXT',
  'mentions TEXT',
  'file_width INTEGER',
  'file_height INTEGER',
  'sender_is_active INTEGER',
  'file_blur_hash TEXT',
  'sender_avatar_url TEXT',
  'attachments TEXT',
  'call TEXT',
]

const FILE_META_COLUMNS_V5 = [
  'id TEXT PRIMARY KEY NOT NULL',
  'channel_id TEXT NOT NULL',
  'seq INTEGER NOT NULL',
  'sender_id TEXT',
  'sender_name TEXT',
  'file_name TEXT',
  'file_size INTEGER',
  'file_mime_type TEXT',
  'file_url TEXT',
  'file_thumbnail_url TEXT',
  'created_at TEXT',
]

function table(name: string, columns: string[]): string {
  return `CREATE TABLE IF NOT EXISTS ${name} (${columns.join(', ')});`
}

const addColumn = (tableName: string, column: string) => `ALTER TABLE ${tableName} ADD COLUMN ${column};`

const CREATE = {
  messagesV1: table('messages', [...MESSAGE_COLUMNS_V1, 'cached_at INTEGER NOT NULL']),
  messages: table('messages', [...MESSAGE_COLUMNS_V1, ...MESSAGE_COLUMNS_LATER, 'cached_at INTEGER NOT NULL']),
  meta: table('meta', ['key TEXT PRIMARY KEY NOT NULL', 'value TEXT']),
  idxMessagesChannelSeq: 'CREATE INDEX IF NOT EXISTS idx_messages_channel_seq ON messages (channel_id, seq DESC);',
  idxMessagesChannelRootSeq:
    'CREATE INDEX IF NOT EXISTS idx_messages_channel_root_seq ON messages (channel_id, thread_root_id, seq DESC);',
  channelState: table('channel_state', [
    'channel_id TEXT PRIMARY KEY NOT NULL',
    'team_id TEXT',
    'oldest_seq INTEGER',
    'newest_seq INTEGER',
    'has_more_history INTEGER NOT NULL DEFAULT 1',
    'updated_at INTEGER NOT NULL',
  ]),
  idxChannelStateTeam: 'CREATE INDEX IF NOT EXISTS idx_channel_state_team ON channel_state (team_id);',
  fileCache: table('file_cache', [
    'url TEXT PRIMARY KEY NOT NULL',
    'path TEXT NOT NULL',
    'uri TEXT NOT NULL',
    "name TEXT NOT NULL DEFAULT ''",
    "mime_type TEXT NOT NULL DEFAULT ''",
    'size INTEGER NOT NULL DEFAULT 0',
    "kind TEXT NOT NULL DEFAULT 'file'",
    'downloaded_at INTEGER NOT NULL',
    'last_accessed_at INTEGER NOT NULL',
    'message_id TEXT',
    'thumbnail_url TEXT',
  ]),
  idxFileCacheLru: 'CREATE INDEX IF NOT EXISTS idx_file_cache_lru ON file_cache (last_accessed_at ASC);',
  folders: table('folders', [
    'id TEXT PRIMARY KEY NOT NULL',
    'channel_id TEXT NOT NULL',
    'team_id TEXT',
    'name TEXT NOT NULL',
    'created_at TEXT',
    'updated_at TEXT',
    'cached_at INTEGER NOT NULL',
  ]),
  idxFoldersChannel: 'CREATE INDEX IF NOT EXISTS idx_folders_channel ON folders (channel_id, name);',
  messageFolder: table('message_folder', [
    'message_id TEXT PRIMARY KEY NOT NULL',
    'channel_id TEXT NOT NULL',
    'folder_id TEXT',
    'updated_at INTEGER NOT NULL',
  ]),
  idxMessageFolderChannel:
    'CREATE INDEX IF NOT EXISTS idx_message_folder_channel ON message_folder (channel_id, folder_id);',
  fileMetaV5: table('file_meta', [...FILE_META_COLUMNS_V5, 'cached_at INTEGER NOT NULL']),
  fileMeta: table('file_meta', [
    ...FILE_META_COLUMNS_V5,
    'message_id TEXT',
    'position INTEGER',
    'cached_at INTEGER NOT NULL',
  ]),
  idxFileMetaChannelSeq: 'CREATE INDEX IF NOT EXISTS idx_file_meta_channel_seq ON file_meta (channel_id, seq DESC);',
  boardList: table('board_list', [
    'team_id TEXT PRIMARY KEY NOT NULL',
    'boards TEXT NOT NULL',
    'cached_at INTEGER NOT NULL',
  ]),
  boardDoc: table('board_doc', [
    'id TEXT PRIMARY KEY NOT NULL',
    'team_id TEXT NOT NULL',
    'board TEXT NOT NULL',
    'cached_at INTEGER NOT NULL',
  ]),
  idxBoardDocTeam: 'CREATE INDEX IF NOT EXISTS idx_board_doc_team ON board_doc (team_id);',
}

/** The whole current schema, in order; every statement is harmless to run again. */
export const MESSAGE_CACHE_SCHEMA: readonly string[] = [
  CREATE.messages,
  CREATE.meta,
  CREATE.idxMessagesChannelSeq,
  CREATE.idxMessagesChannelRootSeq,
  CREATE.channelState,
  CREATE.idxChannelStateTeam,
  CREATE.fileCache,
  CREATE.idxFileCacheLru,
  CREATE.folders,
  CREATE.idxFoldersChannel,
  CREATE.messageFolder,
  CREATE.idxMessageFolderChannel,
  CREATE.fileMeta,
  CREATE.idxFileMetaChannelSeq,
  CREATE.boardList,
  CREATE.boardDoc,
  CREATE.idxBoardDocTeam,
]

/** The objects whose absence makes the repair run (the board tables are not among them). */
export const MESSAGE_CACHE_REQUIRED_OBJECTS: readonly string[] = [
  'messages',
  'meta',
  'channel_state',
  'file_cache',
  'folders',
  'message_folder',
  'file_meta',
  'idx_messages_channel_seq',
  'idx_messages_channel_root_seq',
  'idx_file_cache_lru',
  'idx_folders_channel',
  'idx_message_folder_channel',
  'idx_file_meta_channel_seq',
  'idx_channel_state_team',
]

const laterColumn = (name: string) => {
  const column = MESSAGE_COLUMNS_LATER.find((c) => c.startsWith(`${name} `))
  if (!column) throw new Error(`unknown column ${name}`)
  return addColumn('messages', column)
}

/** The sixteen steps from an empty database to the current schema. */
export const MESSAGE_CACHE_MIGRATIONS: readonly SchemaUpgrade[] = [
  {
    toVersion: 1,
    statements: [
      CREATE.messagesV1,
      CREATE.meta,
      CREATE.idxMessagesChannelSeq,
      CREATE.idxMessagesChannelRootSeq,
      CREATE.channelState,
      CREATE.idxChannelStateTeam,
    ],
  },
  { toVersion: 2, statements: ['kind', 'event_user_id', 'event_user_name'].map(laterColumn) },
  { toVersion: 3, statements: [CREATE.fileCache, CREATE.idxFileCacheLru] },
  {
    toVersion: 4,
    statements: [CREATE.folders, CREATE.idxFoldersChannel, CREATE.messageFolder, CREATE.idxMessageFolderChannel],
  },
  { toVersion: 5, statements: [CREATE.fileMetaV5, CREATE.idxFileMetaChannelSeq] },
  { toVersion: 6, statements: ['pinned_at', 'pinned_by'].map(laterColumn) },
  { toVersion: 7, statements: [laterColumn('mentions')] },
  { toVersion: 8, statements: ['file_width', 'file_height'].map(laterColumn) },
  { toVersion: 9, statements: [laterColumn('sender_is_active')] },
  { toVersion: 10, statements: [laterColumn('file_blur_hash')] },
  { toVersion: 11, statements: [laterColumn('sender_avatar_url')] },
  // An index of that name was created by builds before the root index took the
  // sequence number as its last key.
  { toVersion: 12, statements: ['DROP INDEX IF EXISTS idx_messages_channel_root;', CREATE.idxMessagesChannelRootSeq] },
  {
    toVersion: 13,
    statements: [
      laterColumn('attachments'),
      addColumn('file_meta', 'message_id TEXT'),
      addColumn('file_meta', 'position INTEGER'),
    ],
  },
  { toVersion: 14, statements: [CREATE.idxChannelStateTeam] },
  { toVersion: 15, statements: [CREATE.boardList, CREATE.boardDoc, CREATE.idxBoardDocTeam] },
  { toVersion: 16, statements: [laterColumn('call')] },
]

/** Recreates every object of the schema when any required one is missing; existing tables keep their columns. */
export async function ensureCacheSchema(connection: SqlConnection): Promise<void> {
  const { values } = await connection.query("SELECT name FROM sqlite_master WHERE type IN ('table', 'index')")
  const present = new Set(values.map((r) => r.name))
  if (MESSAGE_CACHE_REQUIRED_OBJECTS.every((name) => present.has(name))) return
  await connection.execute([...MESSAGE_CACHE_SCHEMA])
}
