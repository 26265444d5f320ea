// The benchmark's table and rows: 10,000 message-sized rows in statements of 26
// rows (as the cache writes them: 999 bound values at most).
export const ROWS = 10_000
export const BATCH = 26

const columns = [
  'id',
  'channel_id',
  'user_id',
  'content',
  'created_at',
  'updated_at',
  'kind',
  'reply_to_id',
  'reactions',
  'attachments',
]
export const schema = `CREATE TABLE messages (id TEXT PRIMARY KEY, channel_id TEXT NOT NULL, user_id TEXT, content TEXT,
  created_at INTEGER, updated_at INTEGER, kind TEXT, reply_to_id TEXT, reactions TEXT, attachments TEXT)`
export const index = 'CREATE INDEX messages_channel ON messages (channel_id, created_at)'
const insert = (n) =>
  `INSERT OR REPLACE INTO messages (${columns.join(', ')}) VALUES ${Array(n)
    .fill(`(${columns.map(() => '?').join(', ')})`)
    .join(', ')}`
export const select = 'SELECT * FROM messages WHERE channel_id = ? ORDER BY created_at DESC LIMIT 500'

// Message-sized: a sentence or two of text, ids, times and small JSON fields.
function row(i) {
  const text = `Message ${i}: the build is green again, see the notes in the thread for what changed and why. `.repeat(
    1 + (i % 3),
  )
  return [
    `msg-${String(i).padStart(8, '0')}`,
    `chan-${i % 10}`,
    `user-${i % 37}`,
    text,
    1_700_000_000_000 + i * 1000,
    1_700_000_000_000 + i * 1000,
    'user',
    i % 7 === 0 ? `msg-${String(i - 1).padStart(8, '0')}` : null,
    JSON.stringify(i % 5 === 0 ? [{ emoji: '👍', count: 2 }] : []),
    '[]',
  ]
}
export const batches = []
for (let i = 0; i < ROWS; i += BATCH) {
  const n = Math.min(BATCH, ROWS - i)
  batches.push({ sql: insert(n), values: Array.from({ length: n }, (_, k) => row(i + k)).flat() })
}
