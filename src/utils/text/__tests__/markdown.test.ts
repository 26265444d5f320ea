import { describe, expect, it } from 'vitest'
import {
  markdownToPlainText,
  normalizeMarkdownHref,
  parseInlineRuns,
  parseMarkdown,
  runsToText,
  type MarkdownRun,
} from '../markdown'
import { findCodeSpans } from '../codeSpans'
import { parseMessageContent } from '../content'
import { tokenizeCode } from '../highlight'
import { resolveCodeLanguage } from '../codeLanguages'
import type { Message } from '../../../types/message'
import { estimateRowHeight } from '../../timeline/rows'

/** Runs written compactly: the text, then its marks in brackets. */
function brief(runs: MarkdownRun[]): string[] {
  return runs.map((r) => {
    const marks = [r.bold && 'b', r.italic && 'i', r.strike && 's', r.code && 'c', r.href && `->${r.href}`].filter(
      Boolean,
    )
    return marks.length ? `${r.text}[${marks.join(',')}]` : r.text
  })
}

describe('inline runs', () => {
  it.each<[string, string[]]>([
    ['plain text', ['plain text']],
    ['**bold** and __bold__', ['bold[b]', ' and ', 'bold[b]']],
    ['*it* _it_ ~~gone~~', ['it[i]', ' ', 'it[i]', ' ', 'gone[s]']],
    ['snake_case_words stay', ['snake_case_words stay']],
    ['a_b *c*', ['a_b ', 'c[i]']],
    ['**bold *both* bold**', ['bold [b]', 'both[b,i]', ' bold[b]']],
    ['**a***', ['a*[b]']],
    ['****', ['****']],
    ['** x', ['** x']],
    ['~single~', ['~single~']],
    ['use `a *b*` here', ['use ', 'a *b*[c]', ' here']],
    ['`` and `', ['`', ' and [c]']],
    ['**a __b ~~c *d* c~~ b__ a**', ['a [b]', 'b [b]', 'c [b,s]', 'd[b,i,s]', ' c[b,s]', ' b[b]', ' a[b]']],
    ['*'.repeat(11), ['***[b]']],
    ['[site](example.com)', ['site[->https://example.com]']],
    ['[**b**](https://x.io/a_(b))', ['b[b,->https://x.io/a_(b)]']],
    ['[x](javascript:alert(1)) after', ['[x](javascript:alert(1)) after']],
    ['[x](data:text/html;base64,AA) y', ['[x](data:text/html;base64,AA) y']],
    ['[x](/local) [y](#top)', ['[x](/local) [y](#top)']],
    ['[x] (a.b) [no close', ['[x] (a.b) [no close']],
    ['[x](a.b', ['[x](a.b']],
    ['*[a](a.io)*', ['a[i,->https://a.io]']],
  ])('%j', (text, expected) => {
    expect(brief(parseInlineRuns(text))).toEqual(expected)
  })

  it('inherits the marks it is given', () => {
    expect(brief(parseInlineRuns('a *b*', { strike: true }))).toEqual(['a [s]', 'b[i,s]'])
  })

  it('never loses text', () => {
    const text = 'x **y _z_** ~~w~~ `v` end'
    expect(runsToText(parseInlineRuns(text))).toBe('x y z w v end')
  })
})

describe('link targets', () => {
  it.each<[string, string | undefined]>([
    ['https://a.b/c', 'https://a.b/c'],
    [' HTTP://A.B ', 'HTTP://A.B'],
    ['www.a.b', 'https://www.a.b'],
    ['a.b/c?d', 'https://a.b/c?d'],
    ['', undefined],
    ['   ', undefined],
    ['javascript:alert(1)', undefined],
    ['JaVaScRiPt:alert(document.cookie)', undefined],
    ['data:text/html,<b>', undefined],
    ['vbscript:x.y', undefined],
    ['mailto:a@b.c', undefined],
    ['/path.html', undefined],
    ['//evil.com', undefined],
    ['#anchor.x', undefined],
    ['nodot', undefined],
  ])('%j -> %j', (target, expected) => {
    expect(normalizeMarkdownHref(target)).toBe(expected)
  })
})

describe('blocks', () => {
  it('reads headings, paragraphs, quotes, lists and rules', () => {
    const source = [
      '# Title',
      'first line',
      '  second line',
      '',
      '> quoted',
      '>more',
      '- one',
      '* two',
      '1. three',
      '2) four',
      '---',
      '###### small *it*',
      '####### not a heading',
      'after',
    ].join('\r\n')
    const nodes = parseMarkdown(source).map((n) => {
      if (n.kind === 'list') return { list: n.ordered ? 'ol' : 'ul', items: n.items.map(runsToText) }
      if (n.kind === 'rule') return 'rule'
      if (n.kind === 'heading') return { [`h${n.level}`]: brief(n.runs) }
      return { [n.kind]: brief(n.runs) }
    })
    expect(nodes).toEqual([
      { h1: ['Title'] },
      { paragraph: ['first line second line'] },
      { quote: ['quoted more'] },
      { list: 'ul', items: ['one', 'two'] },
      { list: 'ol', items: ['three', 'four'] },
      'rule',
      { h6: ['small ', 'it[i]'] },
      { paragraph: ['####### not a heading after'] },
    ])
  })

  it.each<[string, string]>([
    ['-', 'paragraph'],
    ['#', 'paragraph'],
    ['#nospace', 'paragraph'],
    ['***', 'rule'],
    ['___', 'rule'],
    ['- - -', 'list'],
    ['1234567890. x', 'paragraph'],
    ['123456789. x', 'list'],
  ])('the line %j is a %s', (line, kind) => {
    expect(parseMarkdown(line)[0].kind).toBe(kind)
  })

  it('a paragraph line ends a quote; a quote line ends a list', () => {
    expect(parseMarkdown('> q\np\n- i\n> r').map((n) => n.kind)).toEqual(['quote', 'paragraph', 'list', 'quote'])
  })

  it('flattens to one line of plain text without rules', () => {
    expect(markdownToPlainText('# Plan\n\n- **ship**  it\n- [docs](docs.io)\n\n---\n> done   now')).toBe(
      'Plan ship it docs done now',
    )
    expect(markdownToPlainText('')).toBe('')
  })
})

describe('hostile input stays linear and intact', () => {
  // The timeline estimates every row's height on open and on width changes.
  const hostileRow = (content: string): Message => ({
    id: 'h',
    channel_id: 'c',
    sender_id: 'u',
    created_at: '2026-03-07T10:00:00',
    seq: 1,
    content,
  })
  const long = 'x'.repeat(100_000)
  it.each<[string, string]>([
    ['a 100,000-character line', `${long} https://a.b ${long}`],
    ['10,000 backticks', '`'.repeat(10_000)],
    ['backtick pairs across one long line', '`a` '.repeat(25_000)],
    ['nested emphasis', '*_'.repeat(20_000) + 'x' + '_*'.repeat(20_000)],
    ['a run of stars', '*'.repeat(50_001)],
    ['unclosed brackets', '[('.repeat(50_000)],
    ['links inside links', '[a'.repeat(20_000) + '](b.c)'.repeat(20_000)],
    ['openers without closers', '** _ ~~ ['.repeat(20_000)],
    ['a heading of blanks and a separator', '#' + ' '.repeat(100_000) + '\u2028x'],
    ['a heading of blanks, text and a carriage return', '```md\n#' + ' '.repeat(100_000) + 'x\ry\n```'],
    ['a heading of blanks, text and a line separator', '```md\n#' + ' '.repeat(100_000) + 'x\u2028y\n```'],
  ])('%s', (_name, text) => {
    expect(estimateRowHeight(hostileRow(text), null, 'me')).toBeGreaterThan(0)
    const runs = parseInlineRuns(text)
    expect(runsToText(runs).length).toBeLessThanOrEqual(text.length)
    expect(parseMarkdown(text).length).toBeGreaterThan(0)
    expect(
      parseMessageContent(text, [])
        .map((s) => s.value)
        .join(''),
    ).toBe(text)
    findCodeSpans(text)
    tokenizeCode(text, resolveCodeLanguage('ts')!)
  })
})
