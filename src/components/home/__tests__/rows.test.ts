// The list rows and their action sheets as a person uses them: tap, long press,
// right click, and the items each sheet offers.
import { enableAutoUnmount, flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createAppI18n } from '@/locales'
import { channel, direct } from '@/stores/__tests__/fixtures'
import type { Channel } from '@/types/channel'
import { mountKit, setWideLayout } from '../../ui/__tests__/kit'
import ChannelActionsSheet from '../ChannelActionsSheet.vue'
import DmActionsSheet from '../DmActionsSheet.vue'
import DmConversationRow from '../DmConversationRow.vue'
import HomeChannelRow from '../HomeChannelRow.vue'

enableAutoUnmount(afterEach)

beforeEach(() => {
  vi.useFakeTimers()
  setWideLayout(false)
})
afterEach(() => vi.useRealTimers())

const i18n = () => createAppI18n('en')
const pointer = (type: string, x = 10, y = 10) =>
  new PointerEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, pointerId: 1 })

function mountRow(props: Record<string, unknown> = {}) {
  return mountKit(
    HomeChannelRow,
    { props: { channel: channel('c1', { name: 'general' }), selfId: 'me', ...props } },
    i18n(),
  )
}

describe('HomeChannelRow gestures', () => {
  it('a click selects; a right click asks for the menu without the browser menu', async () => {
    const row = mountRow()
    await row.get('button').trigger('click', { detail: 1 })
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    row.get('button').element.dispatchEvent(menu)
    expect([row.emitted('select'), row.emitted('menu'), menu.defaultPrevented]).toEqual([[['c1']], [['c1']], true])
  })

  it.each([
    ['held 500 ms: menu, and its release does not open the room', [], 500, 1, 0],
    ['held 499 ms: no menu, the release opens it', [], 499, 0, 1],
    ['moved 8 px: still a long press', [[18, 10]], 500, 1, 0],
    ['moved 10 px down: no long press', [[10, 20]], 500, 0, 1],
    ['moved 9 px sideways: no long press', [[19, 10]], 500, 0, 1],
  ])('%s', async (_, moves, held, menus, selects) => {
    const row = mountRow()
    const el = row.get('button').element
    el.dispatchEvent(pointer('pointerdown'))
    for (const [x, y] of moves) el.dispatchEvent(pointer('pointermove', x, y))
    await vi.advanceTimersByTimeAsync(held)
    el.dispatchEvent(pointer('pointerup'))
    el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, detail: 1 }))
    expect([row.emitted('menu')?.length ?? 0, row.emitted('select')?.length ?? 0]).toEqual([menus, selects])
  })
})

describe('rows', () => {
  it.each([
    [
      'unread and mentioned',
      { unread: 3, mentions: 1 },
      { pinned_at: '2026-01-01T00:00:00Z' },
      ['3', 'mentions'],
      false,
    ],
    ['pinned and read', {}, { pinned_at: '2026-01-01T00:00:00Z' }, [], true],
    ['archived', {}, { is_archived: true }, ['Archived'], false],
  ])('a room %s', (_, props, fields, shows, pin) => {
    const row = mountRow({ ...props, channel: channel('c1', { name: 'general', ...fields }) })
    const text =
      row.text() +
      row
        .findAll('[aria-label]')
        .map((e) => e.attributes('aria-label'))
        .join(' ')
    for (const s of shows) expect(text).toContain(s)
    expect(row.find('.pin').exists()).toBe(pin)
  })

  it('a direct conversation with a deleted peer is marked and dimmed', () => {
    const gone = direct('d1', 'u2', { peer: { id: 'u2', display_name: '', avatar_url: null, is_active: false } })
    const row = mountKit(DmConversationRow, { props: { channel: gone, selfId: 'me', online: true } }, i18n())
    expect(row.text()).toContain('Deleted accountDeleted account')
    expect(row.find('.dimmed').exists()).toBe(true)
  })

  it('shows "You" and a tick for the own last message, the sender without tick otherwise', () => {
    const last = {
      id: 'm',
      seq: 1,
      created_at: new Date().toISOString(),
      content: 'hi',
      is_read: true,
      kind: 'user' as const,
    }
    const own = mountRow({ channel: channel('c1', { last_message: { ...last, sender_id: 'me' } }) })
    expect(own.text()).toContain('You: hi')
    expect(own.find('[aria-label="Read"]').exists()).toBe(true)
    const theirs = mountRow({
      channel: channel('c1', { last_message: { ...last, sender_id: 'u2', sender_name: 'Sok' } }),
    })
    expect(theirs.text()).toContain('Sok: hi')
    expect(theirs.find('[aria-label="Read"], [aria-label="Sent"]').exists()).toBe(false)
  })
})

describe('action sheets', () => {
  const items = () => [...document.querySelectorAll('.menu-item')].map((b) => b.textContent?.trim())
  const pinned = channel('c1', { name: 'general', pinned_at: '2026-01-01T00:00:00Z' })

  it.each([
    ['unpinned', channel('c1'), -1, 0, ['Pin to top']],
    ['the only pinned one', pinned, 0, 1, ['Remove from top']],
    ['first of three', pinned, 0, 3, ['Remove from top', 'Move down']],
    ['middle of three', pinned, 1, 3, ['Remove from top', 'Move up', 'Move down']],
    ['last of three', pinned, 2, 3, ['Remove from top', 'Move up']],
  ])('a channel that is %s', async (_, c: Channel, pinnedIndex, pinnedCount, expected) => {
    mountKit(ChannelActionsSheet, { props: { modelValue: true, channel: c, pinnedIndex, pinnedCount } }, i18n())
    await flushPromises()
    expect(items()).toEqual(expected)
  })

  it.each([
    ['an active peer', direct('d', 'u2'), ['Pin to top']],
    [
      'a deleted peer',
      direct('d', 'u2', { peer: { id: 'u2', display_name: 'X', avatar_url: null, is_active: false } }),
      ['Pin to top', 'Hide chat'],
    ],
    [
      'a hidden one of a deleted peer',
      direct('d', 'u2', {
        hidden_at: '2026-01-01T00:00:00Z',
        peer: { id: 'u2', display_name: 'X', avatar_url: null, is_active: false },
      }),
      ['Unhide chat'],
    ],
    ['a hidden one of an active peer', direct('d', 'u2', { hidden_at: '2026-01-01T00:00:00Z' }), []],
  ])('a direct conversation with %s', async (_, c, expected) => {
    mountKit(DmActionsSheet, { props: { modelValue: true, channel: c } }, i18n())
    await flushPromises()
    expect(items()).toEqual(expected)
  })
})
