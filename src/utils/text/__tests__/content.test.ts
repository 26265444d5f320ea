import { describe, expect, it } from 'vitest'
import type { Mention } from '@/types/message'
import { blankOutCode, findCodeSpans, flattenCodeForPreview } from '../codeSpans'
import { linkifyText, parseMessageContent, segmentTextWithMentions, type ContentSegment } from '../content'
import { getMentionLabel } from '../mentions'
import { ensureHttpScheme, getUrlHost, normalizeExternalUrl } from '../urls'

/** Segments written compactly: "text", "url<href>", "@mention", "`code`", "[lang]block", "md:source". */
function brief(segments: ContentSegment[]): string[] {
  return segments.map((s) => {
    switch (s.type) {
      case 'text':
        return s.value
      case 'url':
        return `url:${s.value}<${s.href}>`
      case 'mention':
        return `@:${s.value}`
      case 'code':
        return `code:${s.code}`
      case 'code-block':
        return `block[${s.lang ?? ''}]:${s.code}`
      case 'markdown':
        return `md:${s.source}`
    }
  })
}

describe('code spans', () => {
  it.each<[string, string, string[]]>([
    ['no backticks', 'plain text', []],
    ['a single backtick', 'a ` b', []],
    ['two adjacent backticks', 'a `` b', []],
    ['inline code', 'run `npm ci` now', ['inline:npm ci']],
    ['inline code must close on its line', 'a `b\nc` d `e`', ['inline: d ']],
    ['a fence with a tag', '```js\nlet a\n```', ['block[js]:let a']],
    ['a fence without a tag', 'x ```\nplain\n``` y', ['block[]:plain']],
    ['a tag on the code line is code', '```js let a```', ['block[]:js let a']],
    ['a tag longer than 20 characters is code', '```abcdefghijklmnopqrstu\nx```', ['block[]:abcdefghijklmnopqrstu\nx']],
    ['a 20-character tag counts', '```abcdefghijklmnopqrst\nx```', ['block[abcdefghijklmnopqrst]:x']],
    ['only one line break is dropped at each end', '```\n\nx\n\n```', ['block[]:\nx\n']],
    ['an empty block is ordinary text', 'a `````` b', []],
    ['an unclosed fence leaves inline detection', '```js\nx `y` z', ['inline:y']],
    ['inline code around blocks', '`a` ```\nb\n``` `c`', ['inline:a', 'block[]:b', 'inline:c']],
  ])('%s', (_name, text, expected) => {
    const spans = findCodeSpans(text)
    expect(spans.map((s) => (s.kind === 'inline' ? `inline:${s.code}` : `block[${s.lang ?? ''}]:${s.code}`))).toEqual(
      expected,
    )
    for (const s of spans) expect(text.slice(s.start, s.end).startsWith('`')).toBe(true)
  })

  it('blanks out code and flattens it for previews', () => {
    expect(blankOutCode('see `x` and ```\ny\n```!')).toBe('see   and  !')
    expect(flattenCodeForPreview('```js\nconst a = 1\n  const b = 2\n```')).toBe('const a = 1 const b = 2')
    expect(flattenCodeForPreview('```md\n# Title\n- one\n---\n> q\n```')).toBe('Title one q')
    expect(flattenCodeForPreview('call `f()` now')).toBe('call f() now')
  })
})

describe('links', () => {
  it.each<[string, string, string[]]>([
    ['a plain URL', 'see https://a.com/x ok', ['see ', 'url:https://a.com/x<https://a.com/x>', ' ok']],
    ['www. gets https', 'www.a.co', ['url:www.a.co<https://www.a.co>']],
    ['a short www word is text', 'www.ab', ['www.ab']],
    ['without a dot it is text', 'http://localhost:8080', ['http://localhost:8080']],
    [
      'brackets and the full stop stay outside',
      '(https://a.com/b).',
      ['(', 'url:https://a.com/b<https://a.com/b>', ').'],
    ],
    [
      'quotes and trailing punctuation',
      '"HTTPS://A.COM/x?y=1",!»',
      ['"', 'url:HTTPS://A.COM/x?y=1<HTTPS://A.COM/x?y=1>', '",!»'],
    ],
    [
      'a closing parenthesis is never part of a link',
      'https://w.org/a_(b)',
      ['url:https://w.org/a_(b<https://w.org/a_(b>', ')'],
    ],
    ['other schemes are text', 'javascript:alert(1).x ftp://a.b', ['javascript:alert(1).x ftp://a.b']],
    ['whitespace is kept', 'a\n\thttps://a.b/  b', ['a\n\t', 'url:https://a.b/<https://a.b/>', '  b']],
  ])('%s', (_name, text, expected) => {
    expect(brief(linkifyText(text))).toEqual(expected)
  })

  it.each<[string, string | undefined]>([
    ['  example.com/a ', 'https://example.com/a'],
    ['HTTP://Example.com', 'http://example.com/'],
    ['javascript:alert(1)', undefined],
    ['data:text/html,x', undefined],
    ['', undefined],
    ['https://', undefined],
  ])('external URL %j -> %j', (text, expected) => {
    expect(normalizeExternalUrl(text)).toBe(expected)
  })

  it('adds the scheme and reads hosts', () => {
    expect(ensureHttpScheme('HTTPS://x.y')).toBe('HTTPS://x.y')
    expect(ensureHttpScheme('x.y')).toBe('https://x.y')
    expect(getUrlHost('www.example.com/a?b')).toBe('example.com')
    expect(getUrlHost('::not a url::')).toBe('::not a url::')
  })
})

const mention = (start_offset: number, length: number, extra: Partial<Mention> = {}): Mention => ({
  kind: 'user',
  start_offset,
  length,
  user_id: 'u1',
  ...extra,
})

describe('mentions', () => {
  it('are placed by UTF-16 offsets, after emoji too', () => {
    const text = '😀👍 hi @Dara and @Sok'
    // Two emoji are four UTF-16 units: "@Dara" starts at 8, "@Sok" at 18.
    const segments = parseMessageContent(text, [mention(18, 4), mention(8, 5)])
    expect(brief(segments)).toEqual(['😀👍 hi ', '@:@Dara', ' and ', '@:@Sok'])
  })

  it.each<[string, string, Mention[], string[]]>([
    ['an overlapping mention is ignored', '@Dara Sok', [mention(0, 9), mention(6, 3)], ['@:@Dara Sok']],
    ['a later overlap, sorted first', '@ab @cd', [mention(4, 3), mention(3, 2)], ['@ab', '@: @', 'cd']],
    ['zero length and out of range are ignored', '@a', [mention(0, 0), mention(1, 5)], ['@a']],
    ['a mention inside inline code is code', 'x `@a` y', [mention(3, 2)], ['x ', 'code:@a', ' y']],
    [
      'text around a mention is linkified',
      '@a www.b.cc',
      [mention(0, 2)],
      ['@:@a', ' ', 'url:www.b.cc<https://www.b.cc>'],
    ],
  ])('%s', (_name, text, mentions, expected) => {
    expect(brief(parseMessageContent(text, mentions))).toEqual(expected)
  })

  it('a stretch takes only the mentions wholly inside it, by text offset', () => {
    expect(brief(segmentTextWithMentions('@b x', 10, [mention(10, 2), mention(8, 4)]))).toEqual(['@:@b', ' x'])
  })

  it.each<[string, Mention, string, string]>([
    ['a card by its title', mention(0, 3, { kind: 'card', card_title: 'Launch' }), '#12', 'Launch'],
    ['a card without a title', mention(0, 3, { kind: 'card' }), '#12', '12'],
    ['a person by name', mention(0, 5, { display_name: 'Dara' }), '@dar', '@Dara'],
    ['else the text', mention(0, 5, { kind: 'everyone' }), '@all', '@all'],
  ])('label of %s', (_name, m, raw, label) => {
    expect(getMentionLabel(m, raw)).toBe(label)
  })
})

describe('parseMessageContent', () => {
  it('splits text, code, code blocks and markdown blocks', () => {
    const text = 'Hi `x`\n```ts\nlet a\n```\n```md\n**b**\n```\nbye https://a.io'
    expect(brief(parseMessageContent(text, null))).toEqual([
      'Hi ',
      'code:x',
      '\n',
      'block[ts]:let a',
      '\n',
      'md:**b**',
      '\nbye ',
      'url:https://a.io<https://a.io>',
    ])
  })

  it('keeps every character of the text in order', () => {
    const text = '@a `b` ```c\nd\n``` (www.e.fg).'
    expect(
      parseMessageContent(text, [mention(0, 2)])
        .map((s) => s.value)
        .join(''),
    ).toBe(text)
  })
})
