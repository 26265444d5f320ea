// Day texts follow the wall clock: a list left open over midnight says
// "Yesterday" for what it showed as a time of day, as a fresh list would.
import { enableAutoUnmount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createAppI18n } from '@/locales'
import { channel } from '@/stores/__tests__/fixtures'
import type { Channel } from '@/types/channel'
import DateDivider from '@/components/message/DateDivider.vue'
import HomeChannelRow from '@/components/home/HomeChannelRow.vue'
import { mountKit } from '@/components/ui/__tests__/kit'

enableAutoUnmount(afterEach)
beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(new Date(2026, 2, 9, 16, 8, 30))
})
afterEach(() => vi.useRealTimers())

const sent = new Date(2026, 2, 9, 16, 8).toISOString()

describe('texts that depend on the day', () => {
  it('a list row and a date row change at midnight, without anything else changing', async () => {
    const last = { seq: 1, created_at: sent, content: 'hi', sender_id: 'u2' } as Channel['last_message']
    const row = mountKit(
      HomeChannelRow,
      { props: { channel: channel('c1', { name: 'general', last_message: last }), selfId: 'me' } },
      createAppI18n('en'),
    )
    const divider = mountKit(DateDivider, { props: { iso: sent } }, createAppI18n('en'))
    expect(row.text()).toContain('4:08 PM')
    expect(divider.text()).toBe('Today')

    await vi.advanceTimersByTimeAsync(new Date(2026, 2, 9, 23, 59, 59).getTime() - Date.now())
    expect([row.text().includes('4:08 PM'), divider.text()]).toEqual([true, 'Today'])

    await vi.advanceTimersByTimeAsync(10 * 60_000) // 00:09
    expect(row.text()).toContain('Yesterday')
    expect(row.text()).not.toContain('4:08 PM')
    expect(divider.text()).toBe('Yesterday')

    await vi.advanceTimersByTimeAsync(24 * 3_600_000)
    expect(divider.text()).toBe('March 9')
  })
})
