// Code in message text: fenced blocks between triple backticks and inline code
// between single backticks on one line. Offsets are UTF-16 units into the text.
// Every search moves forward only, so a text of nothing but backticks is linear.
import { markdownToPlainText } from './markdown'
import { isMarkdownLanguage } from './codeLanguages'

export const FENCE = '```'
const FENCE_TAG_MAX = 20

export interface CodeSpan {
  kind: 'block' | 'inline'
  start: number
  /** Exclusive; the span covers its backticks. */
  end: number
  code: string
  /** Blocks only: the fence's tag, when it has one. */
  lang?: string
}

function isFenceTagChar(c: number): boolean {
  return (
    (c >= 48 && c <= 57) || // 0-9
    (c >= 65 && c <= 90) || // A-Z
    (c >= 97 && c <= 122) || // a-z
    c === 43 || // +
    c === 35 || // #
    c === 46 || // .
    c === 95 || // _
    c === 45 // -
  )
}

export function findFencedCodeBlocks(text: string): CodeSpan[] {
  const blocks: CodeSpan[] = []
  let pos = 0
  for (;;) {
    const open = text.indexOf(FENCE, pos)
    if (open < 0) break
    const close = text.indexOf(FENCE, open + FENCE.length)
    if (close < 0) break
    let start = open + FENCE.length
    let lang: string | undefined
    let tagEnd = start
    while (tagEnd < close && tagEnd - start <= FENCE_TAG_MAX && isFenceTagChar(text.charCodeAt(tagEnd))) tagEnd++
    // The tag counts only when it stands alone on the fence's line.
    if (tagEnd > start && tagEnd - start <= FENCE_TAG_MAX && text[tagEnd] === '\n') {
      lang = text.slice(start, tagEnd)
      start = tagEnd
    }
    if (text[start] === '\n') start++
    let end = close
    if (end > start && text[end - 1] === '\n') end--
    const code = text.slice(start, Math.max(start, end))
    if (code !== '') blocks.push({ kind: 'block', start: open, end: close + FENCE.length, code, lang })
    pos = close + FENCE.length
  }
  return blocks
}

/** Inline code between `from` and `to`: a pair of backticks on one line with something between them. */
export function findInlineCode(text: string, from: number, to: number, into: CodeSpan[] = []): CodeSpan[] {
  let i = from
  let lineEnd = -1 // the next line break at or after the current search position (or `to`)
  while (i < to) {
    const open = text.indexOf('`', i)
    if (open < 0 || open >= to) break
    if (lineEnd < open) {
      const nl = text.indexOf('\n', open)
      lineEnd = nl < 0 || nl > to ? to : nl
    }
    const close = text.indexOf('`', open + 1)
    if (close < 0 || close >= lineEnd) {
      i = lineEnd + 1
      continue
    }
    if (close === open + 1) {
      i = close
      continue
    }
    into.push({ kind: 'inline', start: open, end: close + 1, code: text.slice(open + 1, close) })
    i = close + 1
  }
  return into
}

export function findCodeSpans(text: string): CodeSpan[] {
  if (!text.includes('`')) return []
  const spans: CodeSpan[] = []
  let pos = 0
  for (const block of findFencedCodeBlocks(text)) {
    findInlineCode(text, pos, block.start, spans)
    spans.push(block)
    pos = block.end
  }
  findInlineCode(text, pos, text.length, spans)
  return spans
}

export function replaceCodeSpans(text: string, replacer: (span: CodeSpan) => string): string {
  const spans = findCodeSpans(text)
  if (spans.length === 0) return text
  let out = ''
  let pos = 0
  for (const span of spans) {
    out += text.slice(pos, span.start) + replacer(span)
    pos = span.end
  }
  return out + text.slice(pos)
}

/** The text with each code span replaced by one space (for looking at the prose alone). */
export function blankOutCode(text: string): string {
  return replaceCodeSpans(text, () => ' ')
}

/** Each line break and the blanks around it as one space. */
function joinLines(code: string): string {
  let out = ''
  let pending = false
  let i = 0
  while (i < code.length) {
    const ch = code[i]
    if (ch === ' ' || ch === '\t' || ch === '\r' || ch === '\n') {
      let j = i
      let hasBreak = false
      while (j < code.length && (code[j] === ' ' || code[j] === '\t' || code[j] === '\r' || code[j] === '\n')) {
        if (code[j] === '\n') hasBreak = true
        j++
      }
      if (hasBreak) pending = true
      else out += code.slice(i, j)
      i = j
      continue
    }
    if (pending) out += ' '
    pending = false
    out += ch
    i++
  }
  return pending ? out + ' ' : out
}

/** One line for previews: markdown blocks as their plain text, other code as its text on one line. */
export function flattenCodeForPreview(text: string): string {
  return replaceCodeSpans(text, (span) =>
    span.kind === 'block' && isMarkdownLanguage(span.lang) ? markdownToPlainText(span.code) : joinLines(span.code),
  )
}
