import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { createAppI18n } from '@/locales'
import { useAuthStore } from '@/stores/auth'
import { useBoardNotificationsStore } from '@/stores/boardNotifications'
import { useBoardsStore } from '@/stores/boards'
import type { Board, Card } from '@/types/board'
import { useBoardScreen } from '../boardScreen'

const card = (id: string, archived = false): Card => ({
  id,
  column_id: 'col',
  position: 0,
  title: id,
  description: null,
  description_mentions: [],
  assignees: [],
  attachments: [],
  comment_count: 0,
  ...(archived ? { archived_at: '2026-03-07T10:00:00Z' } : {}),
})

const BOARD: Board = {
  id: 'b1',
  team_id: 't',
  name: 'Board',
  created_by: 'u',
  updated_at: '',
  columns: [{ id: 'col', name: 'To do', cards: [card('live')], archived_cards: [card('old', true)] }],
  archived_columns: [],
}

afterEach(() => vi.restoreAllMocks())

describe('a board link naming a card', () => {
  it.each([
    ['an active card', 'live', 'live', false],
    ['an archived card', 'old', 'old', true],
    ['a card that is gone', 'gone', null, null],
  ])('with %s opens %s and drops the query', async (_what, cardId, opened, archived) => {
    setActivePinia(createPinia())
    useAuthStore().token = 'tok'
    const store = useBoardsStore()
    vi.spyOn(store, 'load').mockImplementation(async (_t, id) => store.applyBoard(id, BOARD))
    vi.spyOn(useBoardNotificationsStore(), 'markCardRead').mockResolvedValue()
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/board', component: { render: () => null } },
        { path: '/board/:boardId', component: { render: () => null } },
      ],
    })
    await router.push(`/board/b1?card=${cardId}&comment=c9`)
    let screen!: ReturnType<typeof useBoardScreen>
    mount(
      defineComponent({
        setup() {
          screen = useBoardScreen()
          return () => h('div')
        },
      }),
      { global: { plugins: [router, createAppI18n('en')] } },
    )
    await flushPromises()
    const open = screen.cardOpen.value ? screen.openCard.value : null
    expect([open?.id ?? null, open ? !!open.archived_at : null, router.currentRoute.value.fullPath]).toEqual([
      opened,
      archived,
      '/board/b1',
    ])
    if (opened) expect(screen.focusCommentId.value).toBe('c9')
  })
})
