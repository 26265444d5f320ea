import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { createAppI18n } from '@/locales'
import { useAuthStore } from '@/stores/auth'
import { useBoardsStore } from '@/stores/boards'
import type { Board, BoardMember, BoardSummary } from '@/types/board'
import type { Message } from '@/types/message'
import type { TeamMember } from '@/types/team'
import BoardActionsMenu from '../BoardActionsMenu.vue'
import { useAddToBoard } from '../addToBoard'
import { addableMembers, orderBoards, sortBoardMembers } from '../boardLists'

const summary = (id: string, starred_at: string | null = null): BoardSummary => ({
  id,
  team_id: 't',
  name: `Board ${id}`,
  created_by: 'owner',
  updated_at: '2026-03-07T10:00:00Z',
  starred_at,
  member_count: 1,
  column_count: 0,
  card_count: 0,
})

describe('board list orders', () => {
  it('lists starred boards first, the latest star first, the rest in the service order', () => {
    const list = [
      summary('a'),
      summary('b', '2026-03-01T00:00:00Z'),
      summary('c'),
      summary('d', '2026-03-05T00:00:00Z'),
      summary('e'),
    ]
    expect(orderBoards(list).map((b) => b.id)).toEqual(['d', 'b', 'a', 'c', 'e'])
  })

  it('sorts members owner, me, then by name; offers only active people not yet on the board', () => {
    const member = (user_id: string, display_name: string): BoardMember => ({ user_id, display_name, avatar_url: null })
    const members = [member('z', 'Zed'), member('me', 'Me'), member('a', 'Ann'), member('owner', 'Olga')]
    expect(sortBoardMembers(members, 'owner', 'me', 'en').map((m) => m.user_id)).toEqual(['owner', 'me', 'a', 'z'])

    const person = (id: string, is_active = true): TeamMember => ({
      id,
      display_name: id,
      phone: '',
      role: 'member',
      is_active,
      avatar_url: null,
    })
    const roster = [person('owner'), person('a'), person('gone', false), person('new')]
    expect(addableMembers(roster, members).map((p) => p.id)).toEqual(['new'])
  })
})

describe('BoardActionsMenu', () => {
  let wrapper: VueWrapper | null = null
  beforeEach(() => setActivePinia(createPinia()))
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
    document.body.innerHTML = ''
  })

  it.each([
    ['owner', 'owner', undefined, ['Star', 'Rename board', 'Members', 'Delete board']],
    ['member', 'someone', undefined, ['Star', 'Members']],
    ['member on the board screen', 'someone', 3, ['Star', 'Members', 'Archived (3)']],
  ])('offers the %s its items', async (_who, me, archivedCount, items) => {
    useAuthStore().user = { id: me, display_name: me, avatar_url: null, phone: '', role: 'member', is_active: true, team_id: 't' }
    useBoardsStore().list = [summary('b1')]
    wrapper = mount(BoardActionsMenu, {
      attachTo: document.body,
      props: { teamId: 't', boardId: 'b1', name: 'Board', open: true, ownerId: 'owner', archivedCount },
      global: { plugins: [createAppI18n('en')] },
    })
    await flushPromises()
    const shown = [...document.querySelectorAll('[role="menuitem"]')].map((b) => b.textContent?.trim())
    expect(shown).toEqual(items)
  })
})

describe('adding a message to a board', () => {
  const message = { id: 'm1', channel_id: 'c', seq: 1, sender_id: 'u', sender_name: 'U', created_at: '', content: 'x'.repeat(300), status: 'sent' } as Message
  let flow: ReturnType<typeof useAddToBoard>
  let store: ReturnType<typeof useBoardsStore>

  beforeEach(() => {
    setActivePinia(createPinia())
    store = useBoardsStore()
    mount(
      defineComponent({
        setup() {
          flow = useAddToBoard(() => 't')
          return () => h('div')
        },
      }),
      { global: { plugins: [createAppI18n('en')] } },
    )
  })

  it('proposes the first 200 code points of the message, and a new board lands in its empty column list', async () => {
    vi.spyOn(store, 'loadList').mockResolvedValue()
    vi.spyOn(store, 'createBoard').mockImplementation(async () => {
      store.applyBoard('nb', { id: 'nb', team_id: 't', name: 'New', created_by: 'u', updated_at: '', columns: [], archived_columns: [] })
      return 'nb'
    })
    await flow.start(message)
    expect([flow.open.value, flow.view.value, flow.draftTitle.value]).toEqual([true, 'boards', 'x'.repeat(200)])
    flow.startNewBoard()
    await flow.createBoard('New')
    expect([flow.naming.value, flow.view.value, flow.columns.value, flow.boardName.value, flow.error.value]).toEqual([
      false,
      'columns',
      [],
      'New',
      '',
    ])
  })

  it.each([
    ['a failed list', 'board.loadBoardsFailed'],
    ['a board that did not load offline', 'errors.offline'],
    ['a board that did not load', 'board.loadBoardsFailed'],
  ])('reports %s in the chooser', async (what, error) => {
    vi.spyOn(store, 'loadList').mockImplementation(async () => {
      if (what === 'a failed list') store.listError = 'errors.offline'
    })
    vi.spyOn(store, 'load').mockImplementation(async (_t, id) => {
      store.ensureBoardEntry(id).error = what.endsWith('offline') ? 'errors.offline' : ''
    })
    await flow.start(message)
    if (what !== 'a failed list') await flow.pickBoard('b1')
    expect([flow.error.value, flow.view.value]).toEqual([error, 'boards'])
  })

  it('makes the card in the chosen column with the message as its source, or keeps the sheet on failure', async () => {
    const doc: Board = {
      id: 'b1',
      team_id: 't',
      name: 'B',
      created_by: 'u',
      updated_at: '',
      columns: [{ id: 'col', name: 'To do', cards: [], archived_cards: [] }],
      archived_columns: [],
    }
    vi.spyOn(store, 'loadList').mockResolvedValue()
    vi.spyOn(store, 'load').mockImplementation(async () => void store.applyBoard('b1', doc))
    const add = vi.spyOn(store, 'addCard').mockRejectedValueOnce(new TypeError('Failed to fetch')).mockResolvedValueOnce()
    await flow.start(message)
    await flow.pickBoard('b1')
    flow.pickColumn('col')
    expect([flow.open.value, flow.composing.value]).toEqual([false, true])
    const done = vi.fn()
    await flow.submit({ title: 'T' }, done)
    await flow.submit({ title: 'T' }, done)
    expect(add.mock.calls[1]).toEqual(['t', 'b1', 'col', { title: 'T', description: undefined, messageId: 'm1', attachments: undefined }])
    expect([done.mock.calls, flow.composing.value]).toEqual([[[false], [true]], false])
  })
})
