// The boards store over the real cache (SQLite behind the fake bridge), a scripted
// service and a scripted socket: cache-first loading, optimistic changes with their
// rollback, and the socket frames.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { sortByIdOrder } from '../boardsMoves'
import { TEAM, boardDoc, boardsPage, column, layout, summary, type BoardsPage } from './boardsHarness'
import { FakeWebSocket, json } from '../../services/__tests__/helpers'

const T = `/teams/${TEAM}/boards`
let page: BoardsPage

beforeEach(async () => {
  page = await boardsPage()
})
afterEach(async () => {
  await page.dispose()
})

const refused = (status: number) => json({ error: 'refused', code: 'refused' }, status)

/** The board "b1" opened from the service: To do [k1, k2], Doing [k3], Done [] with archived k9. */
async function openBoard() {
  const doc = boardDoc('b1', [column('todo', ['k1', 'k2']), column('doing', ['k3'], ['k9']), column('done', [])])
  page.on('GET', `${T}/b1`, () => ({ board: doc }))
  await page.store.load(TEAM, 'b1')
  page.store.show('b1')
  await page.flushCache()
  page.requests.length = 0
  return doc
}

describe('sortByIdOrder', () => {
  it.each([
    ['listed order', ['a', 'b', 'c'], ['c', 'a', 'b'], ['c', 'a', 'b']],
    ['unlisted after listed, stable among themselves', ['x', 'a', 'y', 'b'], ['b', 'a'], ['b', 'a', 'x', 'y']],
    ['unknown ids ignored', ['a', 'b'], ['zz', 'b'], ['b', 'a']],
    ['empty order keeps the items', ['a', 'b'], [], ['a', 'b']],
  ])('%s', (_name, items, ids, expected) => {
    expect(
      sortByIdOrder(
        items.map((id) => ({ id })),
        ids,
      ).map((x) => x.id),
    ).toEqual(expected)
  })
})

describe('cache first, then the service', () => {
  it('shows the cached list, then the service list; a slow cache read never overwrites the reply', async () => {
    page.seedCache({ list: [summary('old')] })
    const release = page.holdCacheReads('board_list')
    page.on('GET', T, () => ({ boards: [summary('fresh')] }))
    await page.store.loadList(TEAM)
    expect(page.store.list.map((b) => b.id)).toEqual(['fresh'])
    release()
    await page.flushCache()
    expect(page.store.list.map((b) => b.id)).toEqual(['fresh'])
    expect(page.cachedList()?.map((b) => b.id)).toEqual(['fresh'])
  })

  it('paints the cached list while the request runs; offline it stays with the offline error', async () => {
    page.seedCache({ list: [summary('cached')] })
    const release = page.holdRequests(/^GET \/teams\/t1\/boards$/)
    page.on('GET', T, () => 'network')
    const loading = page.store.loadList(TEAM)
    await vi.waitFor(() => expect(page.store.list.map((b) => b.id)).toEqual(['cached']))
    expect([page.store.listReady, page.store.listLoading]).toEqual([true, true])
    release()
    await loading
    expect(page.store.list.map((b) => b.id)).toEqual(['cached'])
    expect([page.store.listError, page.store.listReady, page.store.listLoading]).toEqual([
      'errors.offline',
      true,
      false,
    ])
  })

  it('a slow cached board arriving after the reply or after a frame leaves the fresher document', async () => {
    const stale = boardDoc('b1', [column('old', ['k1'])])
    const fresh = boardDoc('b1', [column('new', ['k1', 'k2'])])
    page.seedCache({ boards: [stale] })
    let release = page.holdCacheReads('board_doc')
    page.on('GET', `${T}/b1`, () => ({ board: fresh }))
    await page.store.load(TEAM, 'b1')
    release()
    await page.flushCache()
    expect(layout(page.store.boards.get('b1')?.board)).toEqual({ new: ['k1', 'k2'] })

    // Another load whose request fails: a frame brings the document before the slow read ends.
    page.store.reset()
    page.seedCache({ boards: [stale] })
    release = page.holdCacheReads('board_doc')
    page.on('GET', `${T}/b1`, () => 'network')
    await page.store.load(TEAM, 'b1')
    page.ws.receive({ type: 'board_changed', payload: { board_id: 'b1', board: fresh } })
    release()
    await page.flushCache()
    expect(layout(page.store.boards.get('b1')?.board)).toEqual({ new: ['k1', 'k2'] })
  })

  /** A complete document with one part taken out, as an older build or a cut write left it. */
  const without = (change: (doc: Record<string, unknown>) => void) => {
    const doc = JSON.parse(JSON.stringify(boardDoc('b1', [column('c', ['k1'])]))) as Record<string, unknown>
    change(doc)
    return doc
  }
  type Doc = { columns: { cards: Record<string, unknown>[]; archived_cards?: unknown }[] }
  it.each([
    ['without archived_columns', without((d) => delete d.archived_columns)],
    ['with a card without assignees', without((d) => delete (d as unknown as Doc).columns[0].cards[0].assignees)],
    ['with a column without archived_cards', without((d) => delete (d as unknown as Doc).columns[0].archived_cards)],
  ])('a cached board %s is not shown; the service copy is', async (_name, cached) => {
    page.seedCache({ boards: [cached] })
    const release = page.holdRequests(/^GET \/teams\/t1\/boards\/b1$/)
    page.on('GET', `${T}/b1`, () => ({ board: boardDoc('b1', [column('net', ['k7'])]) }))
    const loading = page.store.load(TEAM, 'b1')
    page.store.show('b1')
    await page.flushCache()
    expect([page.store.board, page.store.ready, page.store.loading]).toEqual([null, false, true])
    release()
    await loading
    expect(layout(page.store.board)).toEqual({ net: ['k7'] })
    await page.flushCache()
    expect(page.cachedBoard('b1')?.archived_columns).toEqual([])
  })

  it.each([
    ['with the list loaded', true],
    ['opened by link before the list loaded', false],
  ])('a 404 removes the board from the list and both cache tables (%s)', async (_name, listLoaded) => {
    page.seedCache({ list: [summary('b1'), summary('b2')] })
    page.on('GET', T, () => ({ boards: [summary('b1'), summary('b2')] }))
    if (listLoaded) await page.store.loadList(TEAM)
    await openBoard()
    page.on('GET', `${T}/b1/cards/k1/comments`, () => ({ comments: [], events: [] }))
    await page.store.loadComments(TEAM, 'b1', 'k1')
    expect(page.cachedBoard('b1')).toBeDefined()

    page.on('GET', `${T}/b1`, () => refused(404))
    await page.store.load(TEAM, 'b1')
    await page.flushCache()
    expect([page.store.boards.has('b1'), page.store.comments.has('k1'), page.store.error]).toEqual([false, false, ''])
    expect(page.store.list.map((b) => b.id)).toEqual(listLoaded ? ['b2'] : [])
    expect(page.cachedList()?.map((b) => b.id)).toEqual(['b2'])
    expect(page.cachedBoard('b1')).toBeUndefined()
    // Reopening the list from the cache does not bring it back.
    page.store.reset()
    page.on('GET', T, () => 'network')
    await page.store.loadList(TEAM)
    await page.flushCache()
    expect(page.store.list.map((b) => b.id)).toEqual(['b2'])
  })

  it('a reply that arrives after a reset is dropped, and loading still ends', async () => {
    const release = page.holdRequests(/^GET /)
    page.on('GET', T, () => ({ boards: [summary('old-team')] }))
    page.on('GET', `${T}/b1`, () => ({ board: boardDoc('b1', []) }))
    const list = page.store.loadList(TEAM)
    const board = page.store.load(TEAM, 'b1')
    page.store.reset()
    release()
    await Promise.all([list, board])
    await page.flushCache()
    expect([page.store.list, page.store.listReady, page.store.listLoading]).toEqual([[], false, false])
    expect(page.store.boards.has('b1')).toBe(false)
  })

  it('records a service error as its text and keeps what was shown', async () => {
    await openBoard()
    page.on('GET', `${T}/b1`, () => json({ error: 'board is resting', code: 'x' }, 500))
    await page.store.load(TEAM, 'b1')
    expect(page.store.error).toContain('board is resting')
    expect([page.store.ready, page.store.loading, Object.keys(layout(page.store.board))]).toEqual([
      true,
      false,
      ['todo', 'doing', 'done'],
    ])
  })
})

describe('optimistic changes', () => {
  it('a star takes the service time, or rolls back on failure', async () => {
    page.on('GET', T, () => ({ boards: [summary('b1', { starred_at: '2025-12-01T00:00:00.000Z' })] }))
    await page.store.loadList(TEAM)
    const served = '2026-03-03T03:03:03.000Z'
    const release = page.holdRequests(/^DELETE /)
    page.on('DELETE', `${T}/b1/star`, () => ({ starred_at: null }))
    const unstar = page.store.setStarred(TEAM, 'b1', false)
    expect(page.store.list[0].starred_at).toBeNull()
    release()
    await unstar

    page.on('PUT', `${T}/b1/star`, () => ({ starred_at: served }))
    await page.store.setStarred(TEAM, 'b1', true)
    expect(page.store.list[0].starred_at).toBe(served)
    await page.flushCache()
    expect(page.cachedList()?.[0].starred_at).toBe(served)

    page.on('DELETE', `${T}/b1/star`, () => refused(500))
    await expect(page.store.setStarred(TEAM, 'b1', false)).rejects.toThrow()
    expect(page.store.list[0].starred_at).toBe(served)
  })

  it('reorders columns at once, rolls back on failure and keeps the order on success', async () => {
    const doc = await openBoard()
    const release = page.holdRequests(/^PUT /)
    page.on('PUT', `${T}/b1/columns/order`, () => refused(500))
    const failing = page.store.reorderColumns(TEAM, 'b1', ['done', 'todo', 'doing'])
    expect(page.store.columns.map((c) => c.id)).toEqual(['done', 'todo', 'doing'])
    release()
    await expect(failing).rejects.toThrow()
    expect(page.store.columns).toEqual(doc.columns)

    page.on('PUT', `${T}/b1/columns/order`, () => new Response(null, { status: 204 }))
    await page.store.reorderColumns(TEAM, 'b1', ['doing', 'todo', 'done'])
    await page.flushCache()
    expect(page.cachedBoard('b1')?.columns.map((c) => c.id)).toEqual(['doing', 'todo', 'done'])
    expect(page.requests.at(-1)?.body).toEqual({ column_ids: ['doing', 'todo', 'done'] })
  })

  it('moves a card within and across columns, renumbering positions, and caches the result', async () => {
    await openBoard()
    page.on('PUT', `${T}/b1/cards/order`, () => new Response(null, { status: 204 }))
    await page.store.moveCard(TEAM, 'b1', { cardId: 'k2', toColumnId: 'todo', cardIds: ['k2', 'k1'] })
    await page.store.moveCard(TEAM, 'b1', { cardId: 'k1', toColumnId: 'doing', cardIds: ['k3', 'k1'] })
    expect(layout(page.store.board)).toEqual({ todo: ['k2'], doing: ['k3', 'k1'], done: [] })
    const doing = page.store.columns[1].cards
    expect(doing.map((k) => [k.column_id, k.position])).toEqual([
      ['doing', 0],
      ['doing', 1],
    ])
    expect(page.store.cardById('k1')?.column_id).toBe('doing')
    expect(page.requests.map((r) => r.body)).toEqual([
      { column_id: 'todo', card_ids: ['k2', 'k1'] },
      { column_id: 'doing', card_ids: ['k3', 'k1'] },
      { column_id: 'todo', card_ids: ['k2'] },
    ])
    await page.flushCache()
    expect(layout(page.cachedBoard('b1'))).toEqual({ todo: ['k2'], doing: ['k3', 'k1'], done: [] })
  })

  it('moving the last card out sends both columns; when the second fails both come back', async () => {
    const doc = await openBoard()
    let n = 0
    page.on('PUT', `${T}/b1/cards/order`, () => (++n === 2 ? refused(500) : new Response(null, { status: 204 })))
    await expect(
      page.store.moveCard(TEAM, 'b1', { cardId: 'k3', toColumnId: 'done', cardIds: ['k3'] }),
    ).rejects.toThrow()
    expect(page.requests.filter((r) => r.method === 'PUT').map((r) => r.body)).toEqual([
      { column_id: 'done', card_ids: ['k3'] },
      { column_id: 'doing', card_ids: [] },
    ])
    // Exactly as before the move: columns, cards, positions.
    expect(page.store.columns).toEqual(doc.columns)
    expect(page.store.cardById('k3')).toMatchObject({ column_id: 'doing', position: 0 })
    // The service kept the first half: the board is fetched again.
    await vi.waitFor(() => expect(page.requests.at(-1)).toMatchObject({ method: 'GET', path: `${T}/b1` }))
  })

  it.each([
    ['an archived card', 'k9', 'todo'],
    ['an unknown card', 'nope', 'todo'],
    ['an unknown column', 'k1', 'nowhere'],
  ])('moving %s does nothing and sends nothing', async (_name, cardId, toColumnId) => {
    const doc = await openBoard()
    await page.store.moveCard(TEAM, 'b1', { cardId, toColumnId, cardIds: [cardId] })
    expect(page.requests).toEqual([])
    expect(page.store.board).toBe(page.store.boards.get('b1')?.board)
    expect(layout(page.store.board)).toEqual(layout(doc))
  })

  it('changes that wait for the reply apply it and keep the list entry in step', async () => {
    page.on('GET', T, () => ({ boards: [summary('b1')] }))
    await page.store.loadList(TEAM)
    await openBoard()
    const after = boardDoc('b1', [column('todo', ['k1', 'k2', 'k4'])], { name: 'Renamed' })
    page.on('POST', `${T}/b1/columns/todo/cards`, () => ({ board: after }))
    await page.store.addCard(TEAM, 'b1', 'todo', { title: 'New', messageId: null, attachments: undefined })
    expect(page.requests.at(-1)?.body).toEqual({ title: 'New' })
    expect(page.store.list[0]).toMatchObject({ name: 'Renamed', column_count: 1, card_count: 3 })
    page.on('PATCH', `${T}/b1/cards/k1`, () => refused(409))
    await expect(page.store.archiveCard(TEAM, 'b1', 'k1')).rejects.toMatchObject({ status: 409 })
    expect(layout(page.store.board)).toEqual({ todo: ['k1', 'k2', 'k4'] })
  })
})

describe('moves that cross', () => {
  const ok = () => new Response(null, { status: 204 })
  const orders = () =>
    page.requests
      .filter((r) => r.method === 'PUT')
      .map((r) => {
        const b = r.body as { column_id?: string; card_ids?: string[]; column_ids?: string[] }
        return b.column_ids ? `columns ${b.column_ids.join(',')}` : `${b.column_id} ${b.card_ids!.join(',')}`
      })

  it('two quick drags from one column: no list sent after the second move pulls its card back', async () => {
    await openBoard()
    page.on('PUT', `${T}/b1/cards/order`, ok)
    const release = page.holdRequests(/^PUT /)
    const first = page.store.moveCard(TEAM, 'b1', { cardId: 'k1', toColumnId: 'done', cardIds: ['k1'] })
    const second = page.store.moveCard(TEAM, 'b1', { cardId: 'k2', toColumnId: 'done', cardIds: ['k1', 'k2'] })
    expect(layout(page.store.board)).toEqual({ todo: [], doing: ['k3'], done: ['k1', 'k2'] })
    release()
    await Promise.all([first, second])
    // Whatever order the service applies them in, the last list naming each card puts it in Done.
    const sent = orders()
    for (const k of ['k1', 'k2']) {
      const last = sent.filter((o) => o.split(' ')[1]?.split(',').includes(k)).at(-1)
      expect(last?.startsWith('done ')).toBe(true)
    }
    expect(sent.at(-1)).toBe('todo ')
    expect(layout(page.store.board)).toEqual({ todo: [], doing: ['k3'], done: ['k1', 'k2'] })
  })

  it.each<[string, number[]]>([
    ['both fail', [1, 2, 3]],
    ['the first fails', [1]],
    ['the second fails', [3]],
  ])('two moves offline, %s: only what was saved is shown, and the board is fetched again', async (_, failing) => {
    const doc = await openBoard()
    let n = 0
    page.on('PUT', `${T}/b1/cards/order`, () => (failing.includes(++n) ? 'network' : ok()))
    const release = page.holdRequests(/^PUT /)
    page.on('GET', `${T}/b1`, () => 'network')
    const moves = [
      page.store.moveCard(TEAM, 'b1', { cardId: 'k3', toColumnId: 'done', cardIds: ['k3'] }),
      page.store.moveCard(TEAM, 'b1', { cardId: 'k1', toColumnId: 'doing', cardIds: ['k1'] }),
    ]
    release()
    const results = await Promise.allSettled(moves)
    const saved = results.map((r) => r.status === 'fulfilled')
    const expected = structuredClone(layout(doc))
    if (saved[0]) Object.assign(expected, { doing: [], done: ['k3'] })
    // k1 goes first in Doing; whatever else is shown there follows it.
    if (saved[1]) Object.assign(expected, { todo: ['k2'], doing: ['k1', ...expected.doing] })
    expect(layout(page.store.board)).toEqual(expected)
    expect(saved).not.toEqual([true, true])
    await vi.waitFor(() =>
      expect(page.requests).toContainEqual(expect.objectContaining({ method: 'GET', path: `${T}/b1` })),
    )
  })

  it.each([true, false])('a board_changed that comes during a move is kept (the move saved: %s)', async (saves) => {
    await openBoard()
    page.on('PUT', `${T}/b1/cards/order`, () => (saves ? ok() : refused(500)))
    page.on('GET', `${T}/b1`, () => 'network')
    const release = page.holdRequests(/^PUT /)
    const moving = page.store.moveCard(TEAM, 'b1', { cardId: 'k1', toColumnId: 'done', cardIds: ['k1'] })
    // A teammate adds k5 to Doing meanwhile.
    const theirs = boardDoc('b1', [
      column('todo', ['k1', 'k2']),
      column('doing', ['k3', 'k5'], ['k9']),
      column('done', []),
    ])
    page.ws.receive({ type: 'board_changed', payload: { board_id: 'b1', board: theirs } })
    expect(layout(page.store.board)).toEqual({ todo: ['k2'], doing: ['k3', 'k5'], done: ['k1'] })
    release()
    await moving.catch(() => {})
    expect(layout(page.store.board)).toEqual(
      saves ? { todo: ['k2'], doing: ['k3', 'k5'], done: ['k1'] } : layout(theirs),
    )
  })

  it('a move the service confirmed is not laid again over a teammate’s later move of that card', async () => {
    await openBoard()
    page.on('PUT', `${T}/b1/cards/order`, ok)
    const release = page.holdRequests(/^PUT /)
    const moving = page.store.moveCard(TEAM, 'b1', { cardId: 'k1', toColumnId: 'done', cardIds: ['k1'] })
    // The service applies the move and says so, then a teammate moves k1 on to Doing.
    const mine = boardDoc('b1', [column('todo', ['k2']), column('doing', ['k3'], ['k9']), column('done', ['k1'])])
    const later = boardDoc('b1', [column('todo', ['k2']), column('doing', ['k3', 'k1'], ['k9']), column('done', [])])
    for (const board of [mine, later]) page.ws.receive({ type: 'board_changed', payload: { board_id: 'b1', board } })
    release()
    await moving
    expect(layout(page.store.board)).toEqual(layout(later))
    await page.flushCache()
    expect(layout(page.cachedBoard('b1'))).toEqual(layout(later))
  })

  it('a failed column order shows the service order again and fetches the board', async () => {
    const doc = await openBoard()
    page.on('PUT', `${T}/b1/columns/order`, () => 'network')
    const served = boardDoc('b1', [column('done', []), column('todo', ['k1', 'k2']), column('doing', ['k3'])])
    page.on('GET', `${T}/b1`, () => ({ board: served }))
    const reload = page.holdRequests(/^GET /)
    await expect(page.store.reorderColumns(TEAM, 'b1', ['doing', 'todo', 'done'])).rejects.toThrow()
    expect(page.store.columns.map((c) => c.id)).toEqual(doc.columns.map((c) => c.id))
    reload()
    await vi.waitFor(() => expect(page.store.columns.map((c) => c.id)).toEqual(['done', 'todo', 'doing']))
  })

  it('the open board is fetched again when the socket comes back', async () => {
    await openBoard()
    const served = boardDoc('b1', [column('todo', ['k2']), column('done', ['k1'])])
    page.on('GET', `${T}/b1`, () => ({ board: served }))
    page.ws.serverClose()
    await vi.waitFor(() => expect(FakeWebSocket.instances.length).toBeGreaterThan(1), { timeout: 3000 })
    const again = FakeWebSocket.last()
    again.open()
    again.receive({ type: 'pong' })
    await vi.waitFor(() => expect(layout(page.store.board)).toEqual({ todo: ['k2'], done: ['k1'] }))
  })
})

describe('a board never loaded', () => {
  it('whose first load failed offline is fetched when the socket comes back', async () => {
    page.on('GET', `${T}/b1`, () => 'network')
    page.store.show('b1')
    await page.store.load(TEAM, 'b1')
    expect([page.store.error, page.store.board]).toEqual(['errors.offline', null])

    const served = boardDoc('b1', [column('todo', ['k1'])])
    page.on('GET', `${T}/b1`, () => ({ board: served }))
    page.ws.serverClose()
    await vi.waitFor(() => expect(FakeWebSocket.instances.length).toBeGreaterThan(1), { timeout: 3000 })
    const again = FakeWebSocket.last()
    again.open()
    again.receive({ type: 'pong' })
    await vi.waitFor(() => expect(layout(page.store.board)).toEqual({ todo: ['k1'] }))
    expect(page.store.error).toBe('')
  })
})

describe('socket frames', () => {
  it('board_changed for a board never opened changes nothing, not even its list entry', async () => {
    page.on('GET', T, () => ({ boards: [summary('b2', { name: 'Listed' })] }))
    await page.store.loadList(TEAM)
    page.ws.receive({
      type: 'board_changed',
      payload: { board_id: 'b2', board: boardDoc('b2', [column('c', ['k1'])], { name: 'Changed' }) },
    })
    await page.flushCache()
    expect(page.store.boards.has('b2')).toBe(false)
    expect(page.store.list[0].name).toBe('Listed')
    expect(page.cachedBoard('b2')).toBeUndefined()
  })

  it('board_changed updates an open board; with null while shown it drops the board and empties boardId', async () => {
    await openBoard()
    page.ws.receive({ type: 'board_changed', payload: { board_id: 'b1', board: boardDoc('b1', [column('x', [])]) } })
    expect(page.store.columns.map((c) => c.id)).toEqual(['x'])
    page.ws.receive({ type: 'board_changed', payload: { board_id: 7, board: null } })
    expect(page.store.boardId).toBe('b1')
    page.ws.receive({ type: 'board_changed', payload: { board_id: 'b1', board: null } })
    await page.flushCache()
    expect([page.store.boardId, page.store.boards.has('b1'), page.cachedBoard('b1')]).toEqual(['', false, undefined])
  })

  it.each<[string, unknown]>([
    ['without columns', { id: 'b1', team_id: TEAM, name: 'B', archived_columns: [] }],
    ['without archived columns', { id: 'b1', team_id: TEAM, name: 'B', columns: [] }],
    [
      'with a column without cards',
      { id: 'b1', team_id: TEAM, name: 'B', columns: [{ id: 'c' }], archived_columns: [] },
    ],
    ['as a text', 'board'],
  ])('board_changed with a document %s is ignored', async (_name, board) => {
    page.on('GET', T, () => ({ boards: [summary('b1')] }))
    await page.store.loadList(TEAM)
    const doc = await openBoard()
    page.ws.receive({ type: 'board_changed', payload: { board_id: 'b1', board } })
    await page.flushCache()
    expect(layout(page.store.board)).toEqual(layout(doc))
    expect(page.store.list.map((b) => b.id)).toEqual(['b1'])
  })

  it('a change or a comment answered after a reset leaves no entry and writes no cache row', async () => {
    const doc = await openBoard()
    const release = page.holdRequests(/^(POST|PATCH) /)
    page.on('POST', `${T}/b1/columns/todo/cards`, () => ({ board: boardDoc('b1', [column('todo', ['k1', 'k4'])]) }))
    page.on('POST', `${T}/b1/cards/k1/comments`, () => ({ id: 'cm1', card_id: 'k1', body: 'hi' }))
    const change = page.store.addCard(TEAM, 'b1', 'todo', { title: 'New', messageId: null, attachments: undefined })
    const comment = page.store.addComment(TEAM, 'b1', 'k1', { body: 'hi' } as never)
    page.store.reset()
    await page.flushCache()
    release()
    await Promise.all([change, comment])
    await page.flushCache()
    expect([page.store.boards.has('b1'), page.store.comments.has('k1')]).toEqual([false, false])
    expect(layout(page.cachedBoard('b1'))).toEqual(layout(doc))
  })

  it('board_card_comments_changed reloads only comments that were loaded', async () => {
    await openBoard()
    let served = 0
    page.on('GET', `${T}/b1/cards/k1/comments`, () => ({ comments: [], events: [], served: ++served }))
    page.ws.receive({ type: 'board_card_comments_changed', payload: { board_id: 'b1', card_id: 'k1' } })
    await page.flushCache()
    expect(page.requests).toEqual([])
    await page.store.loadComments(TEAM, 'b1', 'k1')
    page.ws.receive({ type: 'board_card_comments_changed', payload: { board_id: 'b1', card_id: 'k1' } })
    await vi.waitFor(() => expect(served).toBe(2))
  })

  it('handles each frame once however many screens subscribe, until the last one leaves', async () => {
    await openBoard()
    const teamOf = () => TEAM
    const second = page.store.subscribe(teamOf)
    const third = page.store.subscribe(teamOf)
    let served = 0
    page.on('GET', T, () => ({ boards: [summary('b5', { member_count: ++served })] }))
    page.ws.receive({ type: 'board_membership_changed', payload: {} })
    await vi.waitFor(() => expect(served).toBe(1))
    second()
    second()
    third()
    page.ws.receive({ type: 'board_membership_changed', payload: {} })
    await vi.waitFor(() => expect(served).toBe(2))
    page.unsubscribe()
    page.ws.receive({ type: 'board_membership_changed', payload: {} })
    await page.flushCache()
    expect(served).toBe(2)
  })

  it('board_membership_changed reloads the list in the background', async () => {
    page.on('GET', T, () => ({ boards: [summary('b5')] }))
    page.ws.receive({ type: 'board_membership_changed', payload: {} })
    await vi.waitFor(() => expect(page.store.list.map((b) => b.id)).toEqual(['b5']))
    expect(page.store.listLoading).toBe(false)
  })
})
