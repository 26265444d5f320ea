// The current team's kanban boards: the board list and every board opened since the
// page loaded, each shown from the local copy first and then from the service;
// optimistic star, column order and card moves with exact rollback; members,
// comments and activity of cards; and the socket frames that keep open boards current.
import { defineStore } from 'pinia'
import { computed, ref, shallowReactive, shallowRef } from 'vue'
import * as api from '@/api/boards'
import {
  deleteCachedBoard,
  readCachedBoard,
  readCachedBoardList,
  removeCachedBoardFromList,
  writeCachedBoard,
  writeCachedBoardList,
} from '@/data/cache/boards'
import { getErrorStatus } from '@/services/errors'
import { getConnectionStatus, onConnectionStatus, onSocketMessage, type SocketMessage } from '@/services/socket'
import type {
  Board,
  BoardMember,
  BoardSummary,
  Card,
  CardComment,
  CardEvent,
  CardPatch,
  CommentInput,
  NewCardInput,
} from '@/types/board'
import { isBoardDocument } from '@/types/board'
import { moveCardColumns, sortByIdOrder, summaryFromBoard } from './boardsMoves'
import { errorKeyOf } from './errorKey'
import { createTeamGuard } from './teamGuard'

export interface BoardEntry {
  board: Board | null
  loading: boolean
  /** Empty, "errors.offline" for a network failure, or the error's message. */
  error: string
  ready: boolean
}

export interface CardMove {
  cardId: string
  toColumnId: string
  /** The complete new order of the target column, the moved card included. */
  cardIds: string[]
}

/**
 * An optimistic change on its way, and whether a document from the service has
 * already shown it: from then on the service's documents hold it (and whatever
 * teammates did after it), so it is not laid over them again.
 */
interface PendingChange {
  apply: (doc: Board) => Board
  seen: boolean
}

/** The columns and their cards, in order: what the optimistic changes touch. */
function columnLayout(doc: Board): string {
  return doc.columns.map((c) => `${c.id}:${c.cards.map((k) => k.id).join(',')}`).join('|')
}

const EMPTY_ENTRY: Readonly<BoardEntry> = Object.freeze({ board: null, loading: false, error: '', ready: false })

export const useBoardsStore = defineStore('boards', () => {
  const guard = createTeamGuard()

  const boards = shallowReactive(new Map<string, BoardEntry>())
  const boardId = ref('')
  const list = shallowRef<BoardSummary[]>([])
  const listLoading = ref(false)
  const listReady = ref(false)
  const listError = ref('')
  const members = shallowReactive(new Map<string, BoardMember[]>())
  const comments = shallowReactive(new Map<string, CardComment[]>())
  const events = shallowReactive(new Map<string, CardEvent[]>())
  /** Bumped whenever the list changes; a cached list read before the change is older than it. */
  let listVersion = 0
  /**
   * Boards with optimistic changes in flight: the document the service gave last and
   * the changes still on their way. What is shown is those changes over that document,
   * so a frame or a reload that arrives meanwhile is kept, and a change that fails
   * drops out alone.
   */
  const inFlight = new Map<string, { base: Board; changes: PendingChange[] }>()
  /** The order requests of each board, sent one after another. */
  const orderQueues = new Map<string, Promise<unknown>>()

  const shown = computed<Readonly<BoardEntry>>(() => boards.get(boardId.value) ?? EMPTY_ENTRY)
  const board = computed(() => shown.value.board)
  const columns = computed(() => shown.value.board?.columns ?? [])
  const loading = computed(() => shown.value.loading)
  const error = computed(() => shown.value.error)
  const ready = computed(() => shown.value.ready)
  const isEmpty = computed(() => ready.value && !error.value && columns.value.length === 0)
  /** A card of the shown board, active or archived, in its active columns only. */
  const cardById = computed(() => (cardId: string): Card | null => {
    for (const column of columns.value) {
      const card = column.cards.find((c) => c.id === cardId) ?? column.archived_cards.find((c) => c.id === cardId)
      if (card) return card
    }
    return null
  })

  function show(id: string): void {
    boardId.value = id
  }

  function ensureBoardEntry(id: string): BoardEntry {
    let entry = boards.get(id)
    if (!entry) {
      entry = shallowReactive<BoardEntry>({ board: null, loading: false, error: '', ready: false })
      boards.set(id, entry)
    }
    return entry
  }

  function setList(next: BoardSummary[]): void {
    list.value = next
    listVersion++
  }

  /** Replaces one list entry; false when the list does not hold the board. */
  function patchListEntry(id: string, change: (entry: BoardSummary) => BoardSummary): BoardSummary | null {
    const i = list.value.findIndex((b) => b.id === id)
    if (i < 0) return null
    const next = [...list.value]
    next[i] = change(next[i])
    setList(next)
    return next[i]
  }

  async function loadList(team: string, options: { background?: boolean } = {}): Promise<void> {
    if (!team) return
    const background = options.background === true
    const current = guard.begin(team)
    if (!background) {
      listLoading.value = true
      listError.value = ''
    }
    let applied = false
    if (!listReady.value) {
      const version = listVersion
      void readCachedBoardList(team).then((cached) => {
        // Whatever changed the list since the read began is fresher than the copy.
        if (!cached || applied || !current() || version !== listVersion) return
        setList(cached)
        listReady.value = true
      })
    }
    try {
      const reply = await api.getBoards(team)
      if (!current()) return
      applied = true
      const next = Array.isArray(reply?.boards) ? reply.boards : []
      setList(next)
      listReady.value = true
      writeCachedBoardList(team, next)
    } catch (e) {
      if (!current() || background) return
      listError.value = errorKeyOf(e)
      listReady.value = true
    } finally {
      // Always, even after a reset: nothing else would clear it.
      if (!background) listLoading.value = false
    }
  }

  async function load(team: string, id: string, options: { background?: boolean } = {}): Promise<void> {
    if (!team || !id) return
    const background = options.background === true
    const entry = ensureBoardEntry(id)
    const current = guard.begin(team)
    if (!background) {
      entry.loading = true
      entry.error = ''
    }
    let applied = false
    if (!entry.board) {
      void readCachedBoard(id).then((cached) => {
        // A document that arrived meanwhile (a reply, a frame, another load) is
        // fresher; a dropped board stays dropped.
        if (!cached || applied || !current() || boards.get(id) !== entry || entry.board) return
        entry.board = cached
        entry.ready = true
      })
    }
    try {
      const reply = await api.getBoard(team, id)
      if (!current()) return
      applied = true
      if (isBoardDocument(reply?.board)) applyBoard(id, reply.board)
    } catch (e) {
      if (!current()) return
      if (getErrorStatus(e) === 404) {
        // Deleted, or no longer shared with the user: nothing of it may stay.
        applied = true
        dropBoard(id, team)
        return
      }
      if (background) return
      entry.error = errorKeyOf(e)
      entry.ready = true
    } finally {
      if (!background) entry.loading = false
    }
  }

  function syncBoardSummary(doc: Board): void {
    const entry = patchListEntry(doc.id, (summary) => summaryFromBoard(summary, doc))
    if (entry) writeCachedBoardList(entry.team_id, list.value)
  }

  function applyBoard(id: string, doc: Board): void {
    const entry = ensureBoardEntry(id)
    const layer = inFlight.get(id)
    if (layer) {
      layer.base = doc
      const served = columnLayout(doc)
      for (const change of layer.changes) if (columnLayout(change.apply(doc)) === served) change.seen = true
    }
    entry.board = layer ? layer.changes.reduce((d, change) => change.apply(d), doc) : doc
    entry.ready = true
    entry.error = ''
    writeCachedBoard(doc)
    syncBoardSummary(doc)
  }

  /** Forgets a board everywhere: its entry, members, card comments, both cache tables and the list. */
  function dropBoard(id: string, team = ''): void {
    const doc = boards.get(id)?.board ?? null
    if (doc) {
      for (const column of [...doc.columns, ...doc.archived_columns]) {
        for (const card of [...column.cards, ...column.archived_cards]) {
          comments.delete(card.id)
          events.delete(card.id)
        }
      }
    }
    boards.delete(id)
    inFlight.delete(id)
    members.delete(id)
    deleteCachedBoard(id)
    const listed = list.value.find((b) => b.id === id)
    if (listed) {
      setList(list.value.filter((b) => b.id !== id))
      writeCachedBoardList(listed.team_id, list.value)
      return
    }
    // The list in memory may not hold it (a board opened by link before the list
    // loaded), but the cached list of its team still may.
    const owner = doc?.team_id || team
    if (owner) removeCachedBoardFromList(owner, id)
  }

  async function setStarred(team: string, id: string, starred: boolean): Promise<void> {
    const entry = list.value.find((b) => b.id === id)
    if (!entry) return
    const before = entry.starred_at ?? null
    patchListEntry(id, (b) => ({ ...b, starred_at: starred ? new Date().toISOString() : null }))
    try {
      const reply = starred ? await api.putBoardStar(team, id) : await api.deleteBoardStar(team, id)
      const now = patchListEntry(id, (b) => ({ ...b, starred_at: reply?.starred_at ?? null }))
      if (now) writeCachedBoardList(now.team_id, list.value)
    } catch (e) {
      patchListEntry(id, (b) => ({ ...b, starred_at: before }))
      throw e
    }
  }

  /**
   * Awaits a request that answers the board document and shows that document,
   * unless the store was reset or the team switched meanwhile.
   */
  async function mutateBoard(team: string, id: string, request: Promise<{ board: Board } | null>): Promise<void> {
    const current = guard.begin(team)
    const reply = await request
    if (current() && isBoardDocument(reply?.board)) applyBoard(id, reply.board)
  }

  async function createBoard(team: string, name: string): Promise<string> {
    const reply = await api.postBoard(team, name)
    const created = reply?.board
    if (!created) throw new Error('the service answered no board')
    applyBoard(created.id, created)
    void loadList(team, { background: true })
    return created.id
  }

  async function renameBoard(team: string, id: string, name: string): Promise<void> {
    await mutateBoard(team, id, api.patchBoard(team, id, name))
    void loadList(team, { background: true })
  }

  async function deleteBoard(team: string, id: string): Promise<void> {
    await api.deleteTeamBoard(team, id)
    dropBoard(id, team)
  }

  async function loadMembers(team: string, id: string): Promise<void> {
    const current = guard.begin(team)
    const reply = await api.getBoardMembers(team, id)
    if (current()) members.set(id, reply?.members ?? [])
  }

  async function addMember(team: string, id: string, userId: string): Promise<void> {
    const current = guard.begin(team)
    const reply = await api.postBoardMember(team, id, userId)
    if (!current()) return
    members.set(id, reply?.members ?? [])
    void loadList(team, { background: true })
  }

  async function removeMember(team: string, id: string, userId: string): Promise<void> {
    await api.deleteBoardMember(team, id, userId)
    await loadMembers(team, id)
    void loadList(team, { background: true })
  }

  const addColumn = (team: string, id: string, name: string, position?: number) =>
    mutateBoard(team, id, api.postBoardColumn(team, id, name, position))
  const renameColumn = (team: string, id: string, columnId: string, name: string) =>
    mutateBoard(team, id, api.patchColumnName(team, id, columnId, name))
  const archiveColumn = (team: string, id: string, columnId: string) =>
    mutateBoard(team, id, api.patchColumnArchived(team, id, columnId, true))
  const restoreColumn = (team: string, id: string, columnId: string) =>
    mutateBoard(team, id, api.patchColumnArchived(team, id, columnId, false))

  async function deleteColumn(team: string, id: string, columnId: string): Promise<void> {
    await api.deleteBoardColumn(team, id, columnId)
    void load(team, id, { background: true })
  }

  async function archiveColumnCards(team: string, id: string, columnId: string): Promise<void> {
    await api.postColumnCardsArchive(team, id, columnId)
    void load(team, id, { background: true })
  }

  const addCard = (team: string, id: string, columnId: string, card: NewCardInput) =>
    mutateBoard(
      team,
      id,
      api.postColumnCard(team, id, columnId, {
        title: card.title,
        description: card.description,
        message_id: card.messageId,
        attachments: card.attachments,
      }),
    )
  const updateCard = (team: string, id: string, cardId: string, patch: CardPatch) =>
    mutateBoard(team, id, api.patchBoardCard(team, id, cardId, patch))
  const archiveCard = (team: string, id: string, cardId: string) => updateCard(team, id, cardId, { archived: true })
  const restoreCard = (team: string, id: string, cardId: string) => updateCard(team, id, cardId, { archived: false })

  async function deleteCard(team: string, id: string, cardId: string): Promise<void> {
    await api.deleteBoardCard(team, id, cardId)
    void load(team, id, { background: true })
  }

  /**
   * Shows `change` at once and sends `send` after the board's earlier order requests.
   * `send` reads the board as shown when its turn comes, so a list it sends already
   * holds every later move of this user and every frame that came meanwhile: a stale
   * list never pulls back a card moved since. A failure shows the board without that
   * change and fetches what the service holds.
   */
  async function optimistic(
    team: string,
    id: string,
    change: (doc: Board) => Board,
    send: (shown: () => Board | null) => Promise<void>,
  ): Promise<void> {
    const entry = boards.get(id)
    if (!entry?.board) return
    const current = guard.begin(team)
    const layer = inFlight.get(id) ?? { base: entry.board, changes: [] }
    inFlight.set(id, layer)
    const pending: PendingChange = { apply: change, seen: false }
    layer.changes.push(pending)
    entry.board = change(entry.board)
    const shown = () => (current() && inFlight.get(id) === layer ? (boards.get(id)?.board ?? null) : null)
    const turn = (orderQueues.get(id) ?? Promise.resolve()).then(() => send(shown))
    const settled = turn.catch(() => {})
    orderQueues.set(id, settled)
    void settled.then(() => {
      if (orderQueues.get(id) === settled) orderQueues.delete(id)
    })
    let failed: unknown = null
    try {
      await turn
    } catch (e) {
      failed = e ?? new Error('failed')
    }
    if (!current() || inFlight.get(id) !== layer) {
      if (failed) throw failed
      return
    }
    layer.changes.splice(layer.changes.indexOf(pending), 1)
    // What the service sent last wins over a change it has already shown.
    if (!failed && !pending.seen) layer.base = change(layer.base)
    const now = boards.get(id)
    if (now) now.board = layer.changes.reduce((d, c) => c.apply(d), layer.base)
    if (layer.changes.length === 0) {
      inFlight.delete(id)
      if (!failed) writeCachedBoard(layer.base)
    }
    if (failed) {
      void load(team, id, { background: true })
      throw failed
    }
  }

  async function reorderColumns(team: string, id: string, columnIds: string[]): Promise<void> {
    await optimistic(
      team,
      id,
      (doc) => ({ ...doc, columns: sortByIdOrder(doc.columns, columnIds) }),
      async (shown) => {
        const doc = shown()
        if (doc)
          await api.putColumnOrder(
            team,
            id,
            doc.columns.map((c) => c.id),
          )
      },
    )
  }

  async function moveCard(team: string, id: string, move: CardMove): Promise<void> {
    const doc = boards.get(id)?.board
    if (!doc) return
    const next = moveCardColumns(doc, move.cardId, move.toColumnId, move.cardIds)
    if (!next) return
    const sourceId = doc.columns.find((c) => c.cards.some((card) => card.id === move.cardId))!.id
    const idsOf = (board: Board | null, columnId: string) =>
      board?.columns.find((c) => c.id === columnId)?.cards.map((k) => k.id) ?? null
    await optimistic(
      team,
      id,
      (d) => {
        const moved = moveCardColumns(d, move.cardId, move.toColumnId, move.cardIds)
        return moved ? { ...d, columns: moved.columns } : d
      },
      async (shown) => {
        const target = idsOf(shown(), move.toColumnId)
        if (target) await api.putCardOrder(team, id, move.toColumnId, target)
        // The source column is sent even when it is now empty, so the service drops
        // the card there too.
        const source = next.remainingIds ? idsOf(shown(), sourceId) : null
        if (source) await api.putCardOrder(team, id, sourceId, source)
      },
    )
  }

  async function loadComments(team: string, id: string, cardId: string): Promise<void> {
    const current = guard.begin(team)
    const reply = await api.getCardComments(team, id, cardId)
    if (!current()) return
    comments.set(cardId, reply?.comments ?? [])
    events.set(cardId, reply?.events ?? [])
  }

  function upsertComment(comment: CardComment): void {
    const current = comments.get(comment.card_id) ?? []
    const i = current.findIndex((c) => c.id === comment.id)
    comments.set(comment.card_id, i < 0 ? [...current, comment] : current.map((c, j) => (j === i ? comment : c)))
  }

  async function addComment(team: string, id: string, cardId: string, input: CommentInput): Promise<void> {
    const current = guard.begin(team)
    const reply = await api.postCardComment(team, id, cardId, input)
    if (reply && current()) upsertComment(reply)
  }

  async function editComment(
    team: string,
    id: string,
    cardId: string,
    commentId: string,
    input: CommentInput,
  ): Promise<void> {
    const current = guard.begin(team)
    const reply = await api.patchCardComment(team, id, cardId, commentId, input)
    if (reply && current()) upsertComment(reply)
  }

  async function removeComment(team: string, id: string, cardId: string, commentId: string): Promise<void> {
    const live = guard.begin(team)
    await api.deleteCardComment(team, id, cardId, commentId)
    const current = comments.get(cardId)
    if (current && live())
      comments.set(
        cardId,
        current.filter((c) => c.id !== commentId),
      )
  }

  function handleFrame(frame: SocketMessage, team: string): void {
    const payload = (frame.payload ?? {}) as Record<string, unknown>
    switch (frame.type) {
      case 'board_membership_changed':
        void loadList(team, { background: true })
        break
      case 'board_card_comments_changed': {
        const { board_id: bid, card_id: cid } = payload
        if (typeof bid === 'string' && typeof cid === 'string' && bid && cid && comments.has(cid)) {
          loadComments(team, bid, cid).catch(() => {})
        }
        break
      }
      case 'board_changed': {
        const bid = payload.board_id
        if (typeof bid !== 'string' || !bid) return
        const doc = payload.board as Board | null | undefined
        if (doc === null) {
          dropBoard(bid, team)
          if (boardId.value === bid) boardId.value = ''
        } else if (isBoardDocument(doc) && boards.has(bid)) {
          applyBoard(bid, doc)
        }
        break
      }
    }
  }

  // The board list and the board screen are mounted together in the wide layout and
  // both subscribe: one socket listener serves every subscriber, so each frame is
  // handled once. It stays while anyone holds a subscription.
  const subscribers: (() => string)[] = []
  let unlisten: (() => void) | null = null

  /** Frames missed while the socket was down: the shown board is fetched again when it is back. */
  function listenStatus(): () => void {
    let wasOnline = getConnectionStatus() === 'online'
    return onConnectionStatus((status) => {
      const back = status === 'online' && !wasOnline
      wasOnline = status === 'online'
      const team = subscribers.at(-1)?.()
      if (!back || !team || !boardId.value) return
      // A shown board is refreshed quietly; one whose first load failed is loaded now.
      const shownBoard = boards.get(boardId.value)?.board
      void load(team, boardId.value, { background: !!shownBoard })
    })
  }

  /** Listens to the board frames of the team `team()` names; returns the remover. */
  function subscribe(team: () => string): () => void {
    subscribers.push(team)
    if (!unlisten) {
      const offFrames = onSocketMessage((frame) => {
        const current = subscribers.at(-1)
        if (current) handleFrame(frame, current())
      })
      const offStatus = listenStatus()
      unlisten = () => {
        offFrames()
        offStatus()
      }
    }
    let held = true
    return () => {
      if (!held) return
      held = false
      subscribers.splice(subscribers.indexOf(team), 1)
      if (subscribers.length === 0) {
        unlisten?.()
        unlisten = null
      }
    }
  }

  function reset(): void {
    guard.reset()
    boards.clear()
    inFlight.clear()
    orderQueues.clear()
    setList([])
    members.clear()
    comments.clear()
    events.clear()
    boardId.value = ''
    listError.value = ''
    listReady.value = false
  }

  return {
    boards,
    boardId,
    list,
    listLoading,
    listReady,
    listError,
    members,
    comments,
    events,
    board,
    columns,
    loading,
    error,
    ready,
    isEmpty,
    cardById,
    show,
    ensureBoardEntry,
    loadList,
    load,
    setStarred,
    createBoard,
    renameBoard,
    deleteBoard,
    loadMembers,
    addMember,
    removeMember,
    addColumn,
    renameColumn,
    archiveColumn,
    restoreColumn,
    deleteColumn,
    archiveColumnCards,
    addCard,
    updateCard,
    archiveCard,
    restoreCard,
    deleteCard,
    reorderColumns,
    moveCard,
    loadComments,
    addComment,
    editComment,
    removeComment,
    upsertComment,
    subscribe,
    reset,
    applyBoard,
    dropBoard,
    syncBoardSummary,
  }
})
