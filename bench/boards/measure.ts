// Figures of the boards store's `load` for a board of 50 columns and 2,000 cards, on
// a desktop page whose cache is real SQLite behind the test bridge (no IPC):
// - from the cache: `load` on a fresh store until the cached document is shown (the
//   cache task queue, the SELECT, JSON parsing and the shape check, the entry);
// - from the service: `load` of an open board until the reply is applied and its
//   copy written to the cache (fetch of the JSON text, parsing, the entry, the list
//   entry's counts, the cache write).
// The reference is JSON.parse of the same document text, in the same run.
import { createPinia, setActivePinia } from 'pinia'
import { it } from 'vitest'
import { installFakeBridge } from '../../tests/fake-bridge'
import { installSqlPlugin } from '../../tests/fake-bridge/sql'
import { installSecretCommands } from '../../tests/fake-bridge/window'
import type { Board, Card, Column } from '../../src/types/board'
import { FigureTable, quietConsole } from '../lib/figures'

const COLUMNS = 50
const CARDS_PER_COLUMN = 40
const ROUNDS = 20
const TEAM = 't'
const BOARD = 'b1'

const iso = (n: number) => new Date(Date.UTC(2026, 0, 1) + n * 60_000).toISOString()

/** A busy board: notes on half the cards, assignees, files and comments on some, archived cards per column. */
function bigBoard(): Board {
  const person = (n: number) => ({ user_id: `u${n}`, display_name: `Person ${n}`, avatar_url: null })
  const card = (c: number, k: number, archived = false): Card => ({
    id: `k${c}_${k}${archived ? 'a' : ''}`,
    column_id: `c${c}`,
    position: k,
    title: `Card ${k} of column ${c}: follow up with the team`,
    description: k % 2 === 0 ? `Notes for card ${k}. `.repeat(8) : null,
    description_mentions: [],
    assignees: k % 3 === 0 ? [person(k % 7), person((k + 1) % 7)] : [],
    attachments:
      k % 5 === 0
        ? [{ url: `https://media.test/${c}/${k}.png`, name: `${k}.png`, size: 123456, mime_type: 'image/png' }]
        : [],
    comment_count: k % 4,
    ...(archived ? { archived_at: iso(k) } : {}),
  })
  const columns: Column[] = Array.from({ length: COLUMNS }, (_, c) => ({
    id: `c${c}`,
    name: `Column ${c}`,
    cards: Array.from({ length: CARDS_PER_COLUMN }, (_, k) => card(c, k)),
    archived_cards: [card(c, 0, true)],
    archived_at: null,
  }))
  return {
    id: BOARD,
    team_id: TEAM,
    name: 'Big board',
    created_by: 'u0',
    updated_at: iso(0),
    columns,
    archived_columns: [],
  }
}

async function mean(rounds: number, run: () => Promise<number>): Promise<number> {
  await run() // warm-up
  let total = 0
  for (let r = 0; r < rounds; r++) total += await run()
  return total / rounds
}

it('boards load', async () => {
  quietConsole()
  const { bridge } = installFakeBridge()
  const sql = installSqlPlugin(bridge)
  installSecretCommands(bridge)
  const text = JSON.stringify(bigBoard())
  const reply = JSON.stringify({ board: JSON.parse(text) })
  let network: 'answer' | 'hold' = 'answer'
  globalThis.fetch = (async () => {
    if (network === 'hold') return new Promise<Response>(() => {})
    return new Response(reply, { status: 200, headers: { 'Content-Type': 'application/json' } })
  }) as typeof fetch

  const cache = await import('../../src/data/cache/messageCache')
  const { useBoardsStore } = await import('../../src/stores/boards')
  await cache.openMessageCache('u0')
  const flush = () => cache.runCacheTask(async () => {}, undefined)
  sql
    .connection('sqlite:orvendal_cache.db')
    .prepare('INSERT OR REPLACE INTO board_doc (id, team_id, board, cached_at) VALUES (?, ?, ?, 1)')
    .run(BOARD, TEAM, text)

  // From the cache: a fresh store each round; the request never answers.
  network = 'hold'
  const fromCache = await mean(ROUNDS, async () => {
    setActivePinia(createPinia())
    const store = useBoardsStore()
    const start = performance.now()
    void store.load(TEAM, BOARD)
    while (!store.boards.get(BOARD)?.board) await flush()
    return performance.now() - start
  })

  // From the service: the board is open; the reply replaces it and is written back.
  network = 'answer'
  setActivePinia(createPinia())
  const store = useBoardsStore()
  store.list = [
    {
      id: BOARD,
      team_id: TEAM,
      name: 'Big board',
      created_by: 'u0',
      updated_at: iso(0),
      starred_at: null,
      member_count: 1,
      column_count: 0,
      card_count: 0,
    },
  ]
  await store.load(TEAM, BOARD)
  await flush()
  const fromService = await mean(ROUNDS, async () => {
    const start = performance.now()
    await store.load(TEAM, BOARD)
    await flush()
    return performance.now() - start
  })

  const parse = await mean(ROUNDS, async () => {
    const start = performance.now()
    JSON.parse(text)
    return performance.now() - start
  })

  const cards = COLUMNS * CARDS_PER_COLUMN
  const kib = (text.length / 1024).toFixed(0)
  console.log(`board of ${COLUMNS} columns, ${cards.toLocaleString('en')} cards, ${kib} KiB of JSON; mean of ${ROUNDS}`)
  const table = new FigureTable({ widths: [41, 11, 17], headings: ['ours (ms)', 'JSON.parse (ms)'] })
  table.row('load from the cache (shown)', fromCache, parse)
  table.row('load from the service (applied, cached)', fromService, parse)
  console.log(String(table))
  await cache.closeMessageCache()
  sql.dispose()
})
