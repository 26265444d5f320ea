import { describe, expect, it } from 'vitest'
import type { Mention } from '@/types/message'
import {
  completeCodeFence,
  diffText,
  emojiCandidates,
  findEmojiQuery,
  findMentionQuery,
  insertMention,
  prepareMentionsForSend,
  rankEmojiCandidates,
  rankMentionCandidates,
  replaceEmojiQuery,
  shiftMentionsForEdit,
} from '../completion'
import { ALL_EMOJIS, findEmoji } from '../emoji'

/** The text with "|" as the caret. */
function caretText(marked: string): [string, number] {
  const caret = marked.indexOf('|')
  return [marked.slice(0, caret) + marked.slice(caret + 1), caret]
}

describe('findMentionQuery', () => {
  const far = 'x'.repeat(32)
  it.each<[string, string, object | null]>([
    ['at the start', '@an|', { trigger: '@', query: 'an', start: 0 }],
    ['after a space', 'hi @|', { trigger: '@', query: '', start: 3 }],
    ['after a line feed', 'hi\n#road|', { trigger: '#', query: 'road', start: 3 }],
    ['one space: first and last name', 'hi @Ann Le|', { trigger: '@', query: 'Ann Le', start: 3 }],
    ['two spaces end it', 'hi @Ann Le Bo|', null],
    ['a line feed between ends it', '@Ann\nLe|', null],
    ['inside an e-mail address', 'mail bob@ex|', null],
    ['"#" inside a word', 'c#|', null],
    ['a "#" query starting with a space', 'see # road|', null],
    ['33 characters back is found', `@${far}|`, { trigger: '@', query: far, start: 0 }],
    ['34 characters back is not', `@${far}x|`, null],
  ])('%s', (_name, marked, expected) => {
    const [text, caret] = caretText(marked)
    const found = findMentionQuery(text, caret)
    if (expected === null) expect(found).toBeNull()
    else expect(found).toEqual({ ...expected, end: caret })
  })

  it('a caret outside the text gives none', () => {
    expect(findMentionQuery('@a', 3)).toBeNull()
    expect(findMentionQuery('@a', -1)).toBeNull()
  })
})

describe('rankMentionCandidates', () => {
  const people = ['Dara Sok', 'Sokha Chan', 'Bopha Sokun', 'Alice', 'Ann', 'Asok'].map((label) => ({ label }))
  it.each<[string, string[]]>([
    ['', ['Dara Sok', 'Sokha Chan', 'Bopha Sokun', 'Alice', 'Ann', 'Asok']],
    // Label start, then a word start, then inside a word; ties keep the given order.
    ['sok', ['Sokha Chan', 'Dara Sok', 'Bopha Sokun', 'Asok']],
    ['  SOK ', ['Sokha Chan', 'Dara Sok', 'Bopha Sokun', 'Asok']],
    ['a', ['Alice', 'Ann', 'Asok', 'Dara Sok', 'Sokha Chan', 'Bopha Sokun']],
    ['zz', []],
  ])('query %j', (query, labels) => {
    expect(rankMentionCandidates(people, query).map((c) => c.label)).toEqual(labels)
  })

  it('a query with a blank in it starts no word: inside-word matches keep their order', () => {
    const labels = [{ label: 'Vy Xdara Sok' }, { label: 'Mey Dara Sok' }, { label: 'Dara Sok' }]
    expect(rankMentionCandidates(labels, 'dara s').map((c) => c.label)).toEqual([
      'Dara Sok',
      'Vy Xdara Sok',
      'Mey Dara Sok',
    ])
  })

  it('keeps at most eight', () => {
    const many = Array.from({ length: 12 }, (_, i) => ({ label: `n${i}` }))
    expect(rankMentionCandidates(many, '')).toHaveLength(8)
    expect(rankMentionCandidates(many, 'n')).toHaveLength(8)
  })
})

describe('diffText', () => {
  it.each<[string, string, string, object]>([
    ['typing at the end', 'ab', 'abc', { start: 2, removed: 0, inserted: 1 }],
    ['deleting in the middle', 'abc', 'ac', { start: 1, removed: 1, inserted: 0 }],
    ['replacing', 'a🙂b', 'a😀b', { start: 1, removed: 2, inserted: 2 }],
    ['deleting an emoji beside a like one', 'x😀😀y', 'x😀y', { start: 3, removed: 2, inserted: 0 }],
    ['inserting an emoji beside one sharing the high half', '😀', '😁😀', { start: 0, removed: 0, inserted: 2 }],
    ['appending an emoji sharing the high half', '😀', '😀😁', { start: 2, removed: 0, inserted: 2 }],
  ])('%s', (_name, before, after, edit) => {
    expect(diffText(before, after)).toEqual(edit)
  })

  it('never starts or ends an edit inside a surrogate pair', () => {
    const emoji = ['😀', '😁', '🙂', '👍', 'a', 'é']
    for (const x of emoji)
      for (const y of emoji)
        for (const z of emoji) {
          const before = `${x}${y}`
          for (const after of [`${x}${z}${y}`, `${x}${z}`, `${z}${y}`, x, y]) {
            const { start, inserted } = diffText(before, after)
            const low = (s: string, i: number) => s.charCodeAt(i) >= 0xdc00 && s.charCodeAt(i) <= 0xdfff
            expect(low(after, start), `${before} -> ${after}`).toBe(false)
            expect(low(after, start + inserted), `${before} -> ${after}`).toBe(false)
          }
        }
  })
})

describe('mention spans through edits', () => {
  // "hi 😀 @Ann é " with the mention "@Ann" at 6 (the emoji is two code units).
  const base = 'hi 😀 @Ann e\u0301 '
  const span: Mention = { kind: 'user', user_id: 'u1', start_offset: 6, length: 4 }

  it.each<[string, string, number | null]>([
    ['typing before the emoji', 'hi! 😀 @Ann e\u0301 ', 7],
    ['deleting the emoji before it', 'hi  @Ann e\u0301 ', 4],
    ['typing right before the mention', 'hi 😀 x@Ann e\u0301 ', 7],
    ['typing inside the mention', 'hi 😀 @Anxn e\u0301 ', null],
    ['deleting its trigger', 'hi 😀 Ann e\u0301 ', null],
    ['typing right after the label', 'hi 😀 @Ann, e\u0301 ', 6],
    ['typing after the trailing space', 'hi 😀 @Ann xe\u0301 ', 6],
    ['removing the combining mark after it', 'hi 😀 @Ann e ', 6],
    ['replacing the whole text', 'new', null],
  ])('%s', (_name, after, offset) => {
    const shifted = shiftMentionsForEdit([span], base, after)
    expect(shifted.map((m) => m.start_offset)).toEqual(offset === null ? [] : [offset])
    for (const m of shifted) expect(after.slice(m.start_offset, m.start_offset + m.length)).toBe('@Ann')
  })
})

describe('insertMention', () => {
  it('replaces the query, adds a sorted span and moves later spans', () => {
    const [text, caret] = caretText('hi @so| and @Bo ok')
    const later: Mention = { kind: 'user', user_id: 'b', start_offset: 11, length: 3 }
    const q = findMentionQuery(text, caret)!
    const out = insertMention(text, q, { kind: 'user', user_id: 's', label: 'Sokha Chan' }, [later])
    expect(out.text).toBe('hi @Sokha Chan  and @Bo ok')
    expect(out.caret).toBe(15)
    expect(out.mentions).toEqual([
      { kind: 'user', user_id: 's', start_offset: 3, length: 11 },
      { ...later, start_offset: 20 },
    ])
  })

  it('a card is inserted with "#" and keeps its card id', () => {
    const q = findMentionQuery('#ro', 3)!
    const out = insertMention('#ro', q, { kind: 'card', card_id: 'k1', label: 'Road map' }, [])
    expect(out.text).toBe('#Road map ')
    expect(out.mentions).toEqual([{ kind: 'card', card_id: 'k1', start_offset: 0, length: 9 }])
  })
})

describe('prepareMentionsForSend', () => {
  it.each<[string, string, Mention[], string, Mention[]]>([
    [
      'leading spaces move the spans left',
      '  hi @Ann  ',
      [{ kind: 'user', user_id: 'a', start_offset: 5, length: 4 }],
      'hi @Ann',
      [{ kind: 'user', user_id: 'a', start_offset: 3, length: 4 }],
    ],
    [
      'spans that no longer start with their trigger, or fall outside, are dropped',
      '@Ann #Road x',
      [
        { kind: 'user', start_offset: 0, length: 4 },
        { kind: 'card', start_offset: 5, length: 5 },
        { kind: 'everyone', start_offset: 5, length: 5 },
        { kind: 'user', start_offset: 10, length: 9 },
        { kind: 'user', start_offset: 0, length: 0 },
      ],
      '@Ann #Road x',
      [
        { kind: 'user', start_offset: 0, length: 4 },
        { kind: 'card', start_offset: 5, length: 5 },
      ],
    ],
  ])('%s', (_name, text, spans, content, mentions) => {
    expect(prepareMentionsForSend(text, spans)).toEqual({ content, mentions })
  })
})

describe('emoji completion text', () => {
  it.each<[string, string, object | null]>([
    ['a bare colon', 'hi :|', { query: '', start: 3 }],
    ['two letters', ':sm|', { query: 'sm', start: 0 }],
    ['one letter is no query', ':s|', null],
    ['digits are no query', ':12|', null],
    ['a time is no query', 'at 12:30|', null],
    ['a word with a colon is no query', 'note:sm|', null],
    ['whitespace ends the walk', ': sm|', null],
  ])('%s', (_name, marked, expected) => {
    const [text, caret] = caretText(marked)
    const found = findEmojiQuery(text, caret)
    if (expected === null) expect(found).toBeNull()
    else expect(found).toEqual({ ...expected, end: caret })
  })

  it('recent emoji lead, unknown ones are dropped, and the rest follow once', () => {
    const list = emojiCandidates(['🚀', 'not-an-emoji', '😀'], ALL_EMOJIS, findEmoji)
    expect(list.slice(0, 2).map((e) => e.emoji)).toEqual(['🚀', '😀'])
    expect(list).toHaveLength(ALL_EMOJIS.length)
    expect(rankEmojiCandidates(list, '')[0]!.emoji).toBe('🚀')
  })

  it('ranks name starts before word starts', () => {
    const list = [
      { emoji: 'a', name: 'slight smile' },
      { emoji: 'b', name: 'smile' },
      { emoji: 'c', name: 'grinning' },
    ]
    expect(rankEmojiCandidates(list, 'SM').map((e) => e.emoji)).toEqual(['b', 'a'])
  })

  it.each<[string, string, string | null, number]>([
    ['adds a space', 'hi :sm|', 'hi 😃 ', 6],
    ['no second space before an existing one', 'hi :sm| there', 'hi 😃 there', 5],
  ])('%s', (_name, marked, text, caret) => {
    const [before, at] = caretText(marked)
    const q = findEmojiQuery(before, at)!
    expect(replaceEmojiQuery(before, q, '😃')).toEqual({ text, caret })
  })

  it('refuses when the text no longer reads ":query"', () => {
    expect(replaceEmojiQuery('hi :xy', { query: 'sm', start: 3, end: 6 }, '😃')).toBeNull()
  })
})

describe('completeCodeFence', () => {
  it.each<[string, string, string, object | null]>([
    ['an opening fence on an empty line', '``', '```|', { text: '```\n\n```', caret: 4 }],
    ['an opening fence with a language after text', 'see\n``', 'see\n```|', { text: 'see\n```\n\n```', caret: 8 }],
    ['text after the caret moves behind the closing fence', '``x', '```|x', { text: '```\n\n```x', caret: 4 }],
    ['the closing fence inserts nothing', '```\ncode\n``', '```\ncode\n```|', null],
    ['a fourth backtick inserts nothing', '```', '````|', null],
    ['a paste of three backticks inserts nothing', '', '```|', null],
  ])('%s', (_name, before, marked, expected) => {
    const [after, caret] = caretText(marked)
    expect(completeCodeFence(before, after, caret)).toEqual(expected)
  })

  it('needs a caret', () => {
    expect(completeCodeFence('``', '```', null)).toBeNull()
  })
})
