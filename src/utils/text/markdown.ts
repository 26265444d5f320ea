// The small markdown dialect of md fences: paragraphs, headings, quotes, flat
// lists and rules, with bold, italic, strike, inline code and links inside.
//
// The inline parser is the dialect's recursive definition (the text between an
// opener and its closer is parsed again with the mark added) run as one forward
// pass with an explicit stack of open spans: nesting costs no call depth, and
// every look-ahead is memoised, so time grows with the length of the text even
// for thousands of nested markers.

export interface MarkdownRun {
  text: string
  bold?: boolean
  italic?: boolean
  strike?: boolean
  code?: boolean
  href?: string
}

export type RunMarks = Omit<MarkdownRun, 'text'>

export type MarkdownNode =
  | { kind: 'paragraph'; runs: MarkdownRun[] }
  | { kind: 'heading'; level: number; runs: MarkdownRun[] }
  | { kind: 'quote'; runs: MarkdownRun[] }
  | { kind: 'list'; ordered: boolean; items: MarkdownRun[][] }
  | { kind: 'rule' }

// --- link targets -----------------------------------------------------------------

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i
const HTTP_PREFIX = /^https?:\/\//i

/** Only http(s) targets become links; a bare host gets "https://"; anything else is refused. */
export function normalizeMarkdownHref(target: string): string | undefined {
  const t = target.trim()
  if (t === '') return undefined
  if (HTTP_PREFIX.test(t)) return t
  if (!HAS_SCHEME.test(t) && !t.startsWith('/') && !t.startsWith('#') && t.includes('.')) return `https://${t}`
  return undefined
}

// --- inline runs ------------------------------------------------------------------

/** indexOf with a memory: the scan position only moves forward, so repeated searches stay linear. */
class Finder {
  private from = -1
  private found = -1

  constructor(
    private readonly text: string,
    private readonly needle: string,
  ) {}

  next(from: number): number {
    if (this.from >= 0 && from >= this.from && (this.found < 0 || from <= this.found)) return this.found
    this.from = from
    this.found = this.text.indexOf(this.needle, from)
    return this.found
  }
}

/** End of the run of one character that contains `at`, remembered per run. */
class RunEnds {
  private start = -1
  private end = -1

  constructor(
    private readonly text: string,
    private readonly ch: string,
  ) {}

  endOf(at: number): number {
    if (at >= this.start && at < this.end) return this.end
    let j = at
    while (j < this.text.length && this.text[j] === this.ch) j++
    this.start = at
    this.end = j
    return j
  }
}

/** The matching ")" of each "(" in the text (computed once, when a link first needs it). */
function matchParens(text: string): Int32Array {
  const match = new Int32Array(text.length).fill(-1)
  const open: number[] = []
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '(') open.push(i)
    else if (text[i] === ')' && open.length > 0) match[open.pop()!] = i
  }
  return match
}

interface OpenSpan {
  /** Where the span's content ends. */
  end: number
  /** Where scanning resumes once the content is done (after the closer). */
  resume: number
  marks: RunMarks
}

type EmphasisMark = 'bold' | 'italic' | 'strike'

interface Emphasis {
  marker: string
  mark: EmphasisMark
}

const EMPHASIS: Readonly<Record<string, readonly [single: Emphasis | undefined, doubled: Emphasis]>> = {
  '*': [
    { marker: '*', mark: 'italic' },
    { marker: '**', mark: 'bold' },
  ],
  _: [
    { marker: '_', mark: 'italic' },
    { marker: '__', mark: 'bold' },
  ],
  '~': [undefined, { marker: '~~', mark: 'strike' }],
}

/** The emphasis opener at `i`, looking no further than `limit` (the end of the enclosing span). */
function emphasisAt(text: string, i: number, limit: number): Emphasis | undefined {
  const ch = text[i]
  const forms = ch === '*' || ch === '_' || ch === '~' ? EMPHASIS[ch] : undefined
  if (!forms) return undefined
  // No emphasis inside words: snake_case stays as written.
  if (ch === '_' && i > 0 && isAsciiAlnum(text.charCodeAt(i - 1))) return undefined
  return i + 1 < limit && text[i + 1] === ch ? forms[1] : forms[0]
}

function isAsciiAlnum(c: number): boolean {
  return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122)
}

function withMarks(text: string, marks: RunMarks): MarkdownRun {
  return { text, ...marks }
}

export function parseInlineRuns(text: string, marks: RunMarks = {}): MarkdownRun[] {
  const runs: MarkdownRun[] = []
  const finders = new Map<string, Finder>()
  const runEnds = new Map<string, RunEnds>()
  let parens: Int32Array | undefined
  const find = (needle: string, from: number) => {
    let f = finders.get(needle)
    if (!f) finders.set(needle, (f = new Finder(text, needle)))
    return f.next(from)
  }
  const runEnd = (ch: string, at: number) => {
    let r = runEnds.get(ch)
    if (!r) runEnds.set(ch, (r = new RunEnds(text, ch)))
    return r.endOf(at)
  }

  const stack: OpenSpan[] = []
  let span: OpenSpan = { end: text.length, resume: text.length, marks }
  let plainStart = 0
  let i = 0

  const flushPlain = (to: number) => {
    if (to > plainStart) runs.push(withMarks(text.slice(plainStart, to), span.marks))
  }
  const open = <K extends keyof RunMarks>(
    contentStart: number,
    end: number,
    resume: number,
    key: K,
    value: RunMarks[K],
  ) => {
    flushPlain(i)
    stack.push(span)
    // A mark the span already has (bold inside bold) shares the parent's marks.
    span = { end, resume, marks: span.marks[key] === value ? span.marks : { ...span.marks, [key]: value } }
    i = contentStart
    plainStart = contentStart
  }

  for (;;) {
    if (i >= span.end) {
      flushPlain(span.end)
      if (stack.length === 0) break
      i = span.resume
      plainStart = i
      span = stack.pop()!
      continue
    }
    const limit = span.end
    const ch = text[i]

    if (ch === '`') {
      const close = find('`', i + 1)
      if (close > i + 1 && close < limit) {
        flushPlain(i)
        runs.push(withMarks(text.slice(i + 1, close), { ...span.marks, code: true }))
        i = close + 1
        plainStart = i
        continue
      }
      i++
      continue
    }

    if (ch === '[') {
      const close = find(']', i + 1)
      if (close >= 0 && close + 1 < limit && text[close + 1] === '(') {
        parens ??= matchParens(text)
        const targetEnd = parens[close + 1]
        if (targetEnd >= 0 && targetEnd < limit) {
          const href = normalizeMarkdownHref(text.slice(close + 2, targetEnd))
          if (href === undefined) {
            // Not a usable target: the whole construct stays as it was written.
            i = targetEnd + 1
            continue
          }
          open(i + 1, close, targetEnd + 1, 'href', href)
          continue
        }
      }
      i++
      continue
    }

    const emphasis = emphasisAt(text, i, limit)
    if (emphasis) {
      const len = emphasis.marker.length
      const at = find(emphasis.marker, i + len)
      if (at >= 0 && at + len <= limit) {
        const closerEnd = Math.min(runEnd(emphasis.marker[0], at), limit)
        const closerStart = closerEnd - len
        if (closerStart > i + len) {
          open(i + len, closerStart, closerEnd, emphasis.mark, true)
          continue
        }
      }
      i += len
      continue
    }
    i++
  }
  return runs
}

export function runsToText(runs: readonly MarkdownRun[]): string {
  let out = ''
  for (const r of runs) out += r.text
  return out
}

// --- blocks -----------------------------------------------------------------------

// Lines are already split, so the tails match with dotAll: `.*$` then always succeeds
// at once (a line separator inside a line would otherwise make them backtrack).

const HEADING = /^(#{1,6})[ \t]+(.*)$/s
const RULE = /^(?:-{3,}|\*{3,}|_{3,})$/
const QUOTE = /^>[ \t]?(.*)$/s
const BULLET = /^[-*+][ \t]+(.*)$/s
const NUMBERED = /^\d{1,9}[.)][ \t]+(.*)$/s

export function parseMarkdown(source: string): MarkdownNode[] {
  const nodes: MarkdownNode[] = []
  let paragraph: string[] | null = null
  let quote: string[] | null = null
  let list: { ordered: boolean; items: MarkdownRun[][] } | null = null

  const closeParagraph = () => {
    if (paragraph) nodes.push({ kind: 'paragraph', runs: parseInlineRuns(paragraph.join(' ')) })
    paragraph = null
  }
  const closeQuote = () => {
    if (quote) nodes.push({ kind: 'quote', runs: parseInlineRuns(quote.join(' ')) })
    quote = null
  }
  const closeList = () => {
    if (list) nodes.push({ kind: 'list', ...list })
    list = null
  }
  const closeAll = () => {
    closeParagraph()
    closeQuote()
    closeList()
  }

  for (const raw of source.replace(/\r\n?/g, '\n').split('\n')) {
    const line = raw.trim()
    if (line === '') {
      closeAll()
      continue
    }
    if (RULE.test(line)) {
      closeAll()
      nodes.push({ kind: 'rule' })
      continue
    }
    const heading = HEADING.exec(line)
    if (heading) {
      closeAll()
      nodes.push({ kind: 'heading', level: heading[1].length, runs: parseInlineRuns(heading[2].trim()) })
      continue
    }
    const quoted = QUOTE.exec(line)
    if (quoted) {
      closeParagraph()
      closeList()
      ;(quote ??= []).push(quoted[1])
      continue
    }
    const bullet = BULLET.exec(line)
    const numbered = bullet ? null : NUMBERED.exec(line)
    const item = bullet ?? numbered
    if (item) {
      closeParagraph()
      closeQuote()
      const ordered = numbered !== null
      if (list && list.ordered !== ordered) closeList()
      ;(list ??= { ordered, items: [] }).items.push(parseInlineRuns(item[1].trim()))
      continue
    }
    closeQuote()
    closeList()
    ;(paragraph ??= []).push(line)
  }
  closeAll()
  return nodes
}

/** The readable text of a markdown source on one line (rules left out). */
export function markdownToPlainText(source: string): string {
  const parts: string[] = []
  for (const node of parseMarkdown(source)) {
    if (node.kind === 'list') for (const item of node.items) parts.push(runsToText(item))
    else if (node.kind !== 'rule') parts.push(runsToText(node.runs))
  }
  return parts.join(' ').replace(/\s+/g, ' ').trim()
}
