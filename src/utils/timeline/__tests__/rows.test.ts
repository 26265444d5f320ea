import { describe, expect, it } from 'vitest'
import type { Attachment, Message } from '@/types/message'
import {
  buildTimelineRows,
  estimateAlbumGridHeight,
  estimateRowHeight,
  findFirstUnreadId,
  getCharsPerLine,
  getMediaBoxSize,
  getTextWeight,
  isGroupedWithPrevious,
  type TimelineRow,
} from '../rows'

let next = 0
function msg(fields: Partial<Message> = {}): Message {
  next++
  return { id: `m${next}`, channel_id: 'c', sender_id: 'ana', created_at: '2026-03-07T10:00:00', seq: next, ...fields }
}
const ids = (rows: TimelineRow[]) => rows.map((r) => r.id)
const at = (time: string) => `2026-03-07T${time}`

describe('buildTimelineRows', () => {
  const a = msg({ id: 'a', seq: 1, created_at: '2026-03-06T23:50:00' })
  const b = msg({ id: 'b', seq: 2, created_at: '2026-03-07T00:10:00' })
  const c = msg({ id: 'c', seq: 7, created_at: '2026-03-07T00:20:00' })

  it.each<[string, Parameters<typeof buildTimelineRows>, string[]]>([
    ['more history: no rows above the first message', [[a, b, c], true, 'a'], ['a', '__date__2026-03-07', 'b', 'c']],
    [
      'start of history: start row and the first day',
      [[a, b, c], false],
      ['__start__', '__date__2026-03-06', 'a', '__date__2026-03-07', 'b', 'c'],
    ],
    ['unread after the date row', [[a, b, c], true, 'b'], ['a', '__date__2026-03-07', '__unread__', 'b', 'c']],
    [
      'gap before the first message at or past beforeSeq, once',
      [[a, b, c], true, '', { afterSeq: 2, beforeSeq: 7 }],
      ['a', '__date__2026-03-07', 'b', '__gap__2', 'c'],
    ],
    [
      'gap, date and unread in that order',
      [[a, c], true, 'c', { afterSeq: 1, beforeSeq: 7 }],
      ['a', '__gap__1', '__date__2026-03-07', '__unread__', 'c'],
    ],
    ['a gap at or below the first seq is not shown', [[b, c], true, '', { afterSeq: 0, beforeSeq: 2 }], ['b', 'c']],
  ])('%s', (_, args, expected) => {
    expect(ids(buildTimelineRows(...args))).toEqual(expected)
  })

  it('returns nothing for no messages, not even the start row', () => {
    expect(buildTimelineRows([], false)).toEqual([])
  })

  it('gives the day row the day key and the first time of that day; an unparsable date resets the day', () => {
    const bad = msg({ id: 'x', created_at: 'not a date' })
    const rows = buildTimelineRows([a, bad, msg({ id: 'y', created_at: '2026-03-06T23:59:00' })], true)
    expect(ids(rows)).toEqual(['a', 'x', '__date__2026-03-06', 'y'])
    expect(rows[2]).toMatchObject({ day: '2026-03-06', iso: '2026-03-06T23:59:00' })
  })
})

describe('findFirstUnreadId', () => {
  const list = [
    msg({ id: 'own', seq: 5, sender_id: 'me' }),
    msg({ id: 'sys', seq: 6, kind: 'member_added' }),
    msg({ id: 'first', seq: 7 }),
    msg({ id: 'later', seq: 9 }),
  ]
  it.each<[string, Parameters<typeof findFirstUnreadId>[1], string]>([
    ['skips own and system messages', { afterSeq: 4, selfId: 'me' }, 'first'],
    ['no marker, no divider', { selfId: 'me' }, ''],
    ['nothing at or below upToSeq', { afterSeq: 4, upToSeq: 6, selfId: 'me' }, ''],
    ['not above a hole: from the gap on', { afterSeq: 4, fromSeq: 8 }, 'later'],
    ['own message counts without selfId', { afterSeq: 4 }, 'own'],
  ])('%s', (_, options, expected) => {
    expect(findFirstUnreadId(list, options)).toBe(expected)
  })
})

describe('isGroupedWithPrevious', () => {
  const first = msg({ created_at: at('10:00:00.000') })
  it.each<[string, Partial<Message>, boolean]>([
    ['4:59 later', { created_at: at('10:04:59.000') }, true],
    ['exactly 5 minutes later', { created_at: at('10:05:00.000') }, true],
    ['5 minutes and 1 ms later', { created_at: at('10:05:00.001') }, false],
    ['5:01 later', { created_at: at('10:05:01.000') }, false],
    ['earlier than the one above', { created_at: at('09:59:59.000') }, false],
    ['another sender', { created_at: at('10:01:00'), sender_id: 'bo' }, false],
    ['a pending message starts a group', { created_at: at('10:01:00'), status: 'pending' }, false],
    ['a failed message starts a group', { created_at: at('10:01:00'), status: 'failed' }, false],
    ['a system message', { created_at: at('10:01:00'), kind: 'member_left' }, false],
  ])('%s: %s', (_, fields, expected) => {
    expect(isGroupedWithPrevious(first, msg(fields))).toBe(expected)
  })

  it('continues after a pending message, and never after a pseudo row', () => {
    const pending = msg({ created_at: at('10:00:00'), status: 'pending' })
    expect(isGroupedWithPrevious(pending, msg({ created_at: at('10:01:00') }))).toBe(true)
    expect(isGroupedWithPrevious({ id: '__unread__' }, msg())).toBe(false)
  })
})

describe('height estimates', () => {
  it.each<[number, { text: number; caption: number; code: number }]>([
    [0, { text: 30, caption: 35, code: 26 }],
    [Number.NaN, { text: 30, caption: 35, code: 26 }],
    [400, { text: 37, caption: 38, code: 30 }],
    [1200, { text: 64, caption: 65, code: 64 }],
  ])('chars per line at %d px', (width, expected) => {
    expect(getCharsPerLine(width)).toEqual(expected)
  })

  it('weighs non-ASCII characters 1.8', () => {
    expect(getTextWeight('ab')).toBe(2)
    expect(getTextWeight('ក'.repeat(17))).toBeCloseTo(30.6)
  })

  const header = 40
  it.each<[string, Partial<Message>, number]>([
    ['one short line, time inline', { content: 'hello' }, 44 + header],
    ['17 Khmer characters wrap to two lines', { content: 'ក'.repeat(17) }, 44 + header + 22],
    ['a js block of 5 short lines', { content: '```js\na\nb\nc\nd\ne\n```' }, 44 + header + 18 + 34 + 5 * 19.5],
    [
      'reactions push the time into the foot',
      { content: 'hi', reactions: [{ emoji: '👍', count: 1, reacted: false }] },
      44 + header + 25,
    ],
    [
      'a link card and reply preview',
      { content: 'x', link_url: 'https://a.test', reply_to: { id: 'r', sender_name: 'R' } },
      44 + header + 210 + 48 + 18,
    ],
    [
      'a failed link card',
      { content: 'x', link_url: 'https://a.test', link_preview: { status: 'failed' } },
      44 + header + 44 + 18,
    ],
    ['a thread link', { content: 'x', reply_count: 2 }, 44 + header + 28],
    ['an image box 4:3, no caption', { file_url: 'u', file_mime_type: 'image/png' }, 195 + 6 + header + 18],
    ['a video', { file_url: 'u', file_mime_type: 'video/mp4' }, 146 + 6 + header + 18],
    ['a voice note', { voice_url: 'u' }, 60 + header + 18],
    ['a pending voice note without URL', { status: 'pending', voice_duration: 3 }, 60 + header + 18],
    ['a file card', { file_url: 'u', file_mime_type: 'application/pdf' }, 78 + header + 18],
    [
      'a failed image has the wide inset',
      { file_url: 'u', file_mime_type: 'image/png', status: 'failed' },
      195 + 16 + header + 18,
    ],
    [
      'an image with a caption',
      { file_url: 'u', file_mime_type: 'image/png', content: 'look' },
      195 + 6 + header + 3 + 22,
    ],
  ])('%s', (_, fields, expected) => {
    expect(estimateRowHeight(msg(fields), null, 'me')).toBeCloseTo(expected)
  })

  it('pseudo rows, system rows and grouped rows', () => {
    const first = msg({ content: 'a' })
    expect(
      (
        [
          { id: '__start__' },
          { id: '__date__x', day: 'x', iso: '' },
          { id: '__unread__' },
          { id: '__gap__1', afterSeq: 1, beforeSeq: 3 },
        ] as TimelineRow[]
      ).map((r) => estimateRowHeight(r, null, 'me')),
    ).toEqual([40, 44, 33, 44])
    expect(estimateRowHeight(null, null, 'me')).toBe(64)
    expect(estimateRowHeight(msg({ kind: 'call' }), null, 'me')).toBe(40)
    expect(estimateRowHeight(msg({ content: 'b' }), first, 'me')).toBe(44)
  })

  it('a markdown block adds heading and block-gap pixels and keeps its text as prose', () => {
    const m = msg({ content: '```md\n# Title\n\ntext\n- a\n- b\n```' })
    // prose: "# Title", "", "text", "- a", "- b" -> 5 lines; 3 blocks -> 2 gaps; heading 28 - 22
    expect(estimateRowHeight(m, null, 'me')).toBeCloseTo(44 + header + 18 + 4 * 22 + 6 + 16)
  })

  // Prose on both sides of inline code is one line: 21 units plus the inline time fit in 30, 25 do not.
  it.each<[string, string, number]>([
    ['inline code joins its line', 'x'.repeat(10) + '`y`' + 'x'.repeat(10), 44 + header],
    ['the joined line wraps as a whole', 'x'.repeat(12) + '`y`' + 'x'.repeat(12), 44 + header + 22],
    ['non-ASCII on both sides of inline code', 'ក'.repeat(5) + '`ក`' + 'ក'.repeat(5), 44 + header],
    ['non-ASCII joined line wraps', 'ក'.repeat(6) + '`ក`' + 'ក'.repeat(6), 44 + header + 22],
    // "before", "" and "after" stay as prose lines around the block's one code line.
    ['a code block between prose lines', 'before\n```\nx\n```\nafter', 44 + header + 18 + 2 * 22 + 34 + 19.5],
    // A heading line ending in a carriage return is no heading, but still opens a block.
    ['a markdown heading before CRLF', '```md\n# Title\r\ntext\n```', 44 + header + 18 + 22 + 8],
    ['code lines are capped at 2000', '```\n' + 'line\n'.repeat(2500) + '```', 44 + header + 18 + 34 + 2000 * 19.5],
  ])('%s', (_, content, expected) => {
    expect(estimateRowHeight(msg({ content }), null, 'me')).toBeCloseTo(expected)
  })

  it('recomputes the cached metrics when the content changes', () => {
    const m = msg({ content: 'short' })
    expect(estimateRowHeight(m, null, 'me')).toBe(84)
    m.content = 'x'.repeat(61)
    expect(estimateRowHeight(m, null, 'me')).toBe(84 + 2 * 22)
  })
})

describe('media boxes and albums', () => {
  const tile = (width: number | null, height: number | null, mime = 'image/jpeg'): Attachment => ({
    id: `${width}x${height}`,
    position: 0,
    url: 'u',
    name: 'n',
    size: 1,
    mime_type: mime,
    width,
    height,
  })
  it.each<[number | null, number | null, { width: number; height: number }]>([
    [1600, 1200, { width: 260, height: 195 }],
    [600, 1200, { width: 160, height: 320 }],
    [null, null, { width: 260, height: 195 }],
    [3000, 1000, { width: 260, height: 87 }],
  ])('image %s x %s', (w, h, expected) => {
    expect(getMediaBoxSize(w, h)).toEqual(expected)
  })

  it.each<[string, Attachment[], number]>([
    ['no tiles', [], 0],
    ['one square tile', [tile(100, 100)], 260],
    ['two tiles, median is the lower middle', [tile(100, 100), tile(400, 100)], 129],
    ['three tiles, clamped to 16:9', [tile(900, 100), tile(900, 100), tile(900, 100)], 2 * 73 + 2],
    ['four portrait tiles, clamped to 4:5', Array.from({ length: 5 }, () => tile(100, 400)), 2 * 161 + 2],
  ])('grid: %s', (_, media, expected) => {
    expect(estimateAlbumGridHeight(media)).toBe(expected)
  })

  it('an album row adds its documents as rows below the grid', () => {
    const album = msg({
      attachments: [tile(100, 100), tile(100, 100), tile(1, 1, 'application/pdf'), tile(2, 2, 'text/plain')],
    })
    expect(estimateRowHeight(album, null, 'me')).toBe(129 + 4 + 2 * 44 + 4 + 6 + 40 + 18)
  })
})
