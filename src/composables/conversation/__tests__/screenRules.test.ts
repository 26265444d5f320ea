import { describe, expect, it } from 'vitest'
import type { Message } from '@/types/message'
import { checkedId, latestSeqOf, mediaUrlsOf } from '../chatScreen'
import { canOfferThreadReply, deleteRefusal } from '../messageRules'

const msg = (id: string, fields: Partial<Message> = {}): Message =>
  ({ id, channel_id: 'c1', sender_id: 'bo', created_at: '2026-12-17T12:00:00.000Z', content: '', ...fields }) as Message
const at = Date.parse('2026-12-17T12:00:00.000Z')

describe('route ids', () => {
  it.each<[string, unknown, string]>([
    ['an id', 'c_general', 'c_general'],
    ['a uuid', '0b7e1c6a-2f0e-4a8e-9c51-3d2f6e7a8b90', '0b7e1c6a-2f0e-4a8e-9c51-3d2f6e7a8b90'],
    ['the first of a repeated query', ['m1', 'm2'], 'm1'],
    ['a path climbing out', '../teams', ''],
    ['a slash', 'a/b', ''],
    ['a query inside', 'c1?x=1', ''],
    ['an encoded slash', 'a%2Fb', ''],
    ['too long', 'x'.repeat(129), ''],
    ['nothing', undefined, ''],
    ['a number', 5, ''],
  ])('%s', (_, value, expected) => {
    expect(checkedId(value)).toBe(expected)
  })
})

describe('message actions offered', () => {
  it.each<[string, Message | null, number, string | null]>([
    ['just sent', msg('m1'), at + 1000, null],
    ['at five minutes', msg('m1'), at + 300_000, null],
    ['five minutes and a second', msg('m1'), at + 301_000, 'chat.deleteTooOld'],
    ['a message that is not loaded', null, at, 'chat.deleteTooOld'],
    ['a time that does not parse', msg('m1', { created_at: 'soon' }), at, 'chat.deleteTooOld'],
  ])('delete refused before asking: %s', (_, m, now, refusal) => {
    expect(deleteRefusal(m, now)).toBe(refusal)
  })

  it.each<[string, Message, boolean, boolean]>([
    ['a message in a channel', msg('m1'), false, true],
    ['a pending message', msg('local-1-abcdef'), false, false],
    ['a direct conversation', msg('m1'), true, false],
  ])('reply in thread: %s', (_, m, direct, offered) => {
    expect(canOfferThreadReply(m, direct)).toBe(offered)
  })
})

describe('what the screen reads from the messages', () => {
  it('takes the newest finite sequence, or the stored one when larger', () => {
    const list = [msg('a', { seq: 4 }), msg('b', { seq: 9 }), msg('local-1-x', { seq: undefined })]
    expect(latestSeqOf(undefined, list)).toBe(9)
    expect(latestSeqOf(12, list)).toBe(12)
    expect(latestSeqOf(undefined, [])).toBe(0)
  })

  it('primes only the newest hundred messages', () => {
    const list = Array.from({ length: 150 }, (_, i) => msg(`m${i}`, { voice_url: `v${i}.webm` }))
    const urls = mediaUrlsOf(list)
    expect(urls).toHaveLength(100)
    expect(urls[0]).toBe('v50.webm')
  })
})
