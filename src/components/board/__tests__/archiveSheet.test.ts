// The board's archive tells when things were archived as the lists do: the time
// today, "Yesterday", else the day and month.
import { enableAutoUnmount, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createAppI18n } from '@/locales'
import type { Board, Card, Column } from '@/types/board'
import { card as boardCard } from '@/stores/__tests__/boardFixtures'
import BoardArchiveSheet from '../BoardArchiveSheet.vue'

enableAutoUnmount(afterEach)
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2026, 11, 18, 15, 0))
  vi.spyOn(console, 'info').mockImplementation(() => {})
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const card = (id: string, archived_at: string | null): Card => boardCard(id, 'todo', 0, { archived_at })
const column = (id: string, extra: Partial<Column> = {}): Column => ({
  id,
  name: id,
  cards: [],
  archived_cards: [],
  ...extra,
})

describe('BoardArchiveSheet', () => {
  it('dates archived cards and columns relative to today', async () => {
    const local = (d: number, h: number) => new Date(2026, 11, d, h, 5).toISOString()
    const board: Board = {
      id: 'b',
      team_id: 't',
      name: 'Launch',
      created_by: 'u',
      updated_at: '',
      columns: [
        column('todo', {
          archived_cards: [card('today', local(18, 9)), card('yesterday', local(17, 9)), card('older', local(2, 9))],
        }),
      ],
      archived_columns: [column('Old ideas', { archived_at: local(17, 20) })],
    }
    const wrapper = mount(BoardArchiveSheet, {
      props: { modelValue: true, board },
      attachTo: document.body,
      global: { plugins: [createAppI18n('en')] },
    })
    const text = () => document.body.textContent ?? ''
    expect(text()).toMatch(/in todo · 0?9:05/)
    expect(text()).toContain('in todo · Yesterday')
    expect(text()).toMatch(/in todo · (Dec 2|2 Dec)/)
    await wrapper.vm.$nextTick()
    const toggle = [...document.body.querySelectorAll('button')].find((b) =>
      /column/i.test(b.getAttribute('aria-label') ?? ''),
    )
    toggle!.click()
    await wrapper.vm.$nextTick()
    expect(text()).toMatch(/Old ideas[\s\S]*· Yesterday/)
  })
})
