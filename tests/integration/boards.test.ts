// @vitest-environment node
// The boards store against the real stand-in service, with two people each on a
// client of their own (modules, stores, socket, page storage): Lina makes a board,
// adds Vuthy, both move cards between columns at once, and both end with the
// service's order (whoever came last decides it); Vuthy, who does not own the board, is refused its owner's actions;
// his comment on Lina's card reaches her card and her board-notification feed.
import { afterAll, afterEach, beforeAll, beforeEach, expect, it } from 'vitest'
import type { Board } from '../../src/types/board'
import { openTeamPage, preparePage, releasePage, signInOverRest } from './pageClient'
import { startStandInService, until, type StandInService } from './standInService'

const TEAM = 't_demo'
const LINA = { id: 'u_lina', phone: '+85512345680', name: 'Lina Keo' }
const VUTHY = { id: 'u_vuthy', phone: '+85512345681', name: 'Vuthy Ros' }
type Person = typeof LINA

let service: StandInService

/** One client: a fresh page signed in to the team, the boards stores subscribed as the board screens do. */
async function openClient(who: Person) {
  const { token, refresh_token } = await signInOverRest(service, who.phone)
  const page = await openTeamPage({ team: TEAM, role: 'member', user: who, token, refreshToken: refresh_token })
  const [boardsMod, feedMod] = await Promise.all([
    import('../../src/stores/boards'),
    import('../../src/stores/boardNotifications'),
  ])
  const boards = boardsMod.useBoardsStore(page.pinia)
  const feed = feedMod.useBoardNotificationsStore(page.pinia)
  const offs = [boards.subscribe(() => page.workspaces.currentId), feed.subscribe()]
  page.onClose(() => offs.forEach((off) => off()))
  await page.connect()
  return { boards, feed, token }
}

/** Card titles of each active column. */
function layout(doc: Board | null | undefined): Record<string, string[]> {
  return Object.fromEntries((doc?.columns ?? []).map((c) => [c.name, c.cards.map((k) => k.title)]))
}

function cardIds(doc: Board | null, column: string): string[] {
  return doc?.columns.find((c) => c.name === column)?.cards.map((k) => k.id) ?? []
}

function idOf(doc: Board | null, what: string): string {
  for (const c of doc?.columns ?? []) {
    if (c.name === what) return c.id
    const card = c.cards.find((k) => k.title === what)
    if (card) return card.id
  }
  throw new Error(`nothing named ${what}`)
}

beforeAll(async () => {
  service = await startStandInService()
})
afterAll(() => service?.stop())

beforeEach(() => preparePage(service))
afterEach(releasePage)

it('two people move cards on one board and both end with the service’s order', async () => {
  const lina = await openClient(LINA)
  const vuthy = await openClient(VUTHY)

  // The demo boards Lina is on, the starred one marked.
  await lina.boards.loadList(TEAM)
  expect(lina.boards.list.map((b) => [b.name, b.starred_at !== null])).toEqual([
    ['Product launch', true],
    ['Design system', false],
  ])

  // Lina makes a board with two columns and three cards, and adds Vuthy.
  const id = await lina.boards.createBoard(TEAM, 'Sprint')
  lina.boards.show(id)
  await lina.boards.addColumn(TEAM, id, 'Doing')
  await lina.boards.addColumn(TEAM, id, 'Done')
  for (const title of ['one', 'two', 'three'])
    await lina.boards.addCard(TEAM, id, idOf(lina.boards.board, 'Doing'), { title })
  await lina.boards.addMember(TEAM, id, VUTHY.id)
  expect(lina.boards.members.get(id)?.map((m) => m.user_id)).toEqual([LINA.id, VUTHY.id])
  await until('Vuthy to see the board in his list', () =>
    vuthy.boards.list.some((b) => b.id === id) ? true : undefined,
  )
  await vuthy.boards.load(TEAM, id)

  // Both move at once: Lina takes "one" to Done, Vuthy puts "three" on top of Done.
  const mine = lina.boards.board
  const his = vuthy.boards.boards.get(id)!.board
  await Promise.all([
    lina.boards.moveCard(TEAM, id, {
      cardId: idOf(mine, 'one'),
      toColumnId: idOf(mine, 'Done'),
      cardIds: [...cardIds(mine, 'Done'), idOf(mine, 'one')],
    }),
    vuthy.boards.moveCard(TEAM, id, {
      cardId: idOf(his, 'three'),
      toColumnId: idOf(his, 'Done'),
      cardIds: [idOf(his, 'three'), ...cardIds(his, 'Done')],
    }),
  ])
  // And Lina reorders the columns.
  await lina.boards.reorderColumns(TEAM, id, [idOf(mine, 'Done'), idOf(mine, 'Doing')])

  const served = async () => {
    const reply = await service.call<{ board: Board }>('GET', `/teams/${TEAM}/boards/${id}`, undefined, lina.token)
    return layout(reply.board)
  }
  const truth = await until('the moves to settle', async () => {
    const now = await served()
    const both = JSON.stringify(layout(lina.boards.board)) === JSON.stringify(now)
    return both && JSON.stringify(layout(vuthy.boards.boards.get(id)?.board)) === JSON.stringify(now) ? now : undefined
  })
  // Whichever request came last decided the order; no card was lost or doubled on the way.
  expect(Object.keys(truth)).toEqual(['Done', 'Doing'])
  expect([...truth.Done, ...truth.Doing].sort()).toEqual(['one', 'three', 'two'])
  // The list entry follows the document.
  expect(lina.boards.list.find((b) => b.id === id)).toMatchObject({ column_count: 2, card_count: 3, member_count: 2 })

  // Vuthy is on the board but does not own it: the owner's actions are refused, and nothing changes.
  await expect(vuthy.boards.renameBoard(TEAM, id, 'Mine now')).rejects.toMatchObject({ status: 403 })
  await expect(vuthy.boards.deleteBoard(TEAM, id)).rejects.toMatchObject({ status: 403 })
  await expect(vuthy.boards.removeMember(TEAM, id, LINA.id)).rejects.toMatchObject({ status: 403 })
  expect(vuthy.boards.boards.get(id)?.board?.name).toBe('Sprint')

  // Lina assigns herself "two"; Vuthy's comment on it reaches her open comments and her feed.
  const two = idOf(lina.boards.board, 'two')
  await lina.boards.updateCard(TEAM, id, two, { assignee_ids: [LINA.id] })
  await lina.boards.loadComments(TEAM, id, two)
  await lina.feed.load()
  await vuthy.boards.addComment(TEAM, id, two, { body: 'Done on my side', mentions: [] })
  await until('the comment on Lina’s client', () => (lina.boards.comments.get(two)?.length === 1 ? true : undefined))
  await until('the feed item', () => (lina.feed.items.length > 0 ? true : undefined))
  expect(lina.feed.items[0]).toMatchObject({
    kind: 'board_card_commented',
    card_id: two,
    board_name: 'Sprint',
    actor: { id: VUTHY.id },
  })
  expect(lina.boards.comments.get(two)?.[0].author?.display_name).toBe(VUTHY.name)

  // Removed from the board, Vuthy's client lets go of it.
  await lina.boards.removeMember(TEAM, id, VUTHY.id)
  await until('Vuthy’s client to drop the board', () =>
    !vuthy.boards.boards.has(id) && !vuthy.boards.list.some((b) => b.id === id) ? true : undefined,
  )
}, 40_000)
