import { beforeEach, describe, expect, it, vi } from 'vitest'
import { loadRecentEmojis, rememberRecentEmoji, resetRecentEmojis, useRecentEmojis } from '../recentEmojis'
import { MESSAGE_ALERT_DURATION_MS, useMessageAlert } from '../messageAlert'
import type { MessageNotice } from '../desktopNotifications'
import { webPage } from './helpers'

beforeEach(() => {
  webPage()
  resetRecentEmojis()
})

const stored = () => JSON.parse(localStorage.getItem('recent_emojis') ?? 'null')

describe('recent emoji', () => {
  it.each<[string, string | null, string[]]>([
    ['a clean list', '["👍","🔥"]', ['👍', '🔥']],
    [
      'unknown and repeated entries dropped, at most 8',
      '["x","👍","👍","😀","😃","😄","😁","😆","😅","🤣","😂"]',
      ['👍', '😀', '😃', '😄', '😁', '😆', '😅', '🤣'],
    ],
    ['not an array', '{"a":1}', []],
    ['not JSON', '[oops', []],
    ['nothing stored', null, []],
  ])('load %s', async (_name, value, expected) => {
    if (value !== null) localStorage.setItem('recent_emojis', value)
    await loadRecentEmojis()
    expect(useRecentEmojis().value).toEqual(expected)
  })

  it('moves a reused emoji to the front, drops the oldest past eight, ignores unknown ones', async () => {
    for (const e of ['😀', '😃', '😄']) rememberRecentEmoji(e)
    rememberRecentEmoji('😀')
    expect(useRecentEmojis().value).toEqual(['😀', '😄', '😃'])
    for (const e of ['1', '👍', '🔥', '🎉', '✅', '❌', '👀']) rememberRecentEmoji(e)
    expect(useRecentEmojis().value).toEqual(['👀', '❌', '✅', '🎉', '🔥', '👍', '😀', '😄'])
    await vi.waitFor(() => expect(stored()).toEqual(useRecentEmojis().value))
  })

  it('keeps what was remembered before the stored list arrived in front, and loads once', async () => {
    localStorage.setItem('recent_emojis', '["🔥","👍","🎉"]')
    rememberRecentEmoji('👍')
    await loadRecentEmojis()
    expect(useRecentEmojis().value).toEqual(['👍', '🔥', '🎉'])
    await vi.waitFor(() => expect(stored()).toEqual(['👍', '🔥', '🎉']))
    localStorage.setItem('recent_emojis', '["😀"]')
    await loadRecentEmojis()
    expect(useRecentEmojis().value).toEqual(['👍', '🔥', '🎉'])
  })
})

describe('message alert', () => {
  it('shows a copy of the notice for its duration and hides on dismiss', () => {
    const alert = useMessageAlert()
    const notice: MessageNotice = { channelId: 'c', message: { id: 'm' }, isMention: false }
    alert.showMessageAlert(notice)
    notice.channelId = 'changed'
    expect([alert.visible.value, alert.payload.value?.channelId, alert.duration.value]).toEqual([
      true,
      'c',
      MESSAGE_ALERT_DURATION_MS,
    ])
    alert.showMessageAlert(notice, 1500)
    expect(alert.duration.value).toBe(1500)
    alert.dismissMessageAlert()
    expect(alert.visible.value).toBe(false)
  })
})
