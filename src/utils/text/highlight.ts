// The code highlighter: one table-driven scanner for ordinary code and one for
// tag languages. Both are single passes over the text with fixed look-aheads and
// no regular expression over the text (the tag scanner tests single characters
// with one), so a hostile message costs time in proportion to its length. Code
// past the size limits is not coloured at all.
import { resolveCodeLanguage, type CodeLanguage } from './codeLanguages'

export type HighlightKind = 'plain' | 'com' | 'str' | 'kw' | 'type' | 'fn' | 'num' | 'punc'

export interface HighlightToken {
  kind: HighlightKind
  text: string
}

export const HIGHLIGHT_MAX_CHARS = 20000
export const HIGHLIGHT_MAX_LINES = 400

const PUNCTUATION = new Set('+-*/%=<>!&|^~?:;,.()[]{}@#\\')

function isAsciiLetter(c: number): boolean {
  return (c >= 65 && c <= 90) || (c >= 97 && c <= 122)
}

function isDigit(c: number): boolean {
  return c >= 48 && c <= 57
}

/** Builds the token list, merging neighbours of one kind and dropping empty texts. */
class TokenList {
  readonly tokens: HighlightToken[] = []

  push(kind: HighlightKind, text: string): void {
    if (text === '') return
    const last = this.tokens[this.tokens.length - 1]
    if (last && last.kind === kind) last.text += text
    else this.tokens.push({ kind, text })
  }
}

// Per-character classes of ASCII, per language, so the scanner decides most
// characters with one table read.
const WORD = 1
const DIGIT = 2
const PUNC = 4
const QUOTE = 8
/** First character of a comment or multi-line string opener. */
const OPENER = 16

interface LanguageSets {
  keywords: ReadonlySet<string>
  types: ReadonlySet<string>
  classes: Uint8Array
}

// Built once per language on first use and kept for the page's life.
const languageSets = new WeakMap<CodeLanguage, LanguageSets>()

function classTable(language: CodeLanguage): Uint8Array {
  const table = new Uint8Array(128)
  const mark = (ch: string, flag: number) => {
    const c = ch.charCodeAt(0)
    if (c < 128) table[c] |= flag
  }
  for (let c = 0; c < 128; c++) {
    if (isAsciiLetter(c) || c === 95 || c === 36) table[c] |= WORD
    if (isDigit(c)) table[c] |= DIGIT
  }
  for (const ch of language.wordChars) mark(ch, WORD)
  for (const ch of PUNCTUATION) mark(ch, PUNC)
  for (const ch of language.str) mark(ch, QUOTE)
  for (const m of language.line) mark(m, OPENER)
  for (const [open] of [...language.block, ...language.multiline]) mark(open, OPENER)
  return table
}

function setsOf(language: CodeLanguage): LanguageSets {
  let sets = languageSets.get(language)
  if (!sets) {
    sets = { keywords: new Set(language.keywords), types: new Set(language.types), classes: classTable(language) }
    languageSets.set(language, sets)
  }
  return sets
}

/** End (exclusive) of a quoted string starting at `start`: through the next unescaped delimiter. */
function stringEnd(code: string, start: number, delimiter: string): number {
  const n = code.length
  let j = start + 1
  while (j < n) {
    const ch = code[j]
    if (ch === '\\') {
      j += 2
      continue
    }
    if (ch === delimiter) return j + 1
    // Only template strings span lines; an unclosed other string stops before the break.
    if (ch === '\n' && delimiter !== '`') return j
    j++
  }
  return n
}

/** End (exclusive) of a construct that runs through `closer`, or to the end of the code. */
function throughCloser(code: string, from: number, closer: string): number {
  const at = code.indexOf(closer, from)
  return at < 0 ? code.length : at + closer.length
}

function startsWithAny(code: string, at: number, markers: readonly string[]): string | undefined {
  for (const m of markers) if (code.startsWith(m, at)) return m
  return undefined
}

function pairAt(code: string, at: number, pairs: CodeLanguage['block']): readonly [string, string] | undefined {
  for (const pair of pairs) if (code.startsWith(pair[0], at)) return pair
  return undefined
}

export function tokenizeCode(code: string, language: CodeLanguage): HighlightToken[] {
  const { keywords, types, classes } = setsOf(language)
  const classOf = (c: number) => (c < 128 ? classes[c] : 0)
  const out = new TokenList()
  const n = code.length
  let plainStart = 0
  let i = 0

  const emit = (kind: HighlightKind, end: number) => {
    out.push('plain', code.slice(plainStart, i))
    out.push(kind, code.slice(i, end))
    i = end
    plainStart = end
  }

  while (i < n) {
    const c = code.charCodeAt(i)
    const cls = classOf(c)
    if (cls === 0) {
      i++
      continue
    }
    if (cls & OPENER) {
      const block = pairAt(code, i, language.block)
      if (block) {
        emit('com', throughCloser(code, i + block[0].length, block[1]))
        continue
      }
      if (startsWithAny(code, i, language.line)) {
        const nl = code.indexOf('\n', i)
        emit('com', nl < 0 ? n : nl)
        continue
      }
      const multi = pairAt(code, i, language.multiline)
      if (multi) {
        emit('str', throughCloser(code, i + multi[0].length, multi[1]))
        continue
      }
    }
    if (cls & QUOTE) {
      emit('str', stringEnd(code, i, code[i]))
      continue
    }
    if (cls & DIGIT) {
      if (i === 0 || !(classOf(code.charCodeAt(i - 1)) & WORD)) {
        let j = i + 1
        while (j < n) {
          const d = classOf(code.charCodeAt(j))
          if (d & (WORD | DIGIT)) j++
          else if (code.charCodeAt(j) === 46 && classOf(code.charCodeAt(j + 1)) & DIGIT) j += 2
          else break
        }
        emit('num', j)
      } else {
        i++
      }
      continue
    }
    if (cls & WORD) {
      let j = i + 1
      while (j < n && classOf(code.charCodeAt(j)) & (WORD | DIGIT)) j++
      const word = code.slice(i, j)
      const key = language.ignoreCase ? word.toLowerCase() : word
      if (keywords.has(key)) emit('kw', j)
      else if (types.has(key)) emit('type', j)
      else {
        let k = j
        while (k < n && (code.charCodeAt(k) === 32 || code.charCodeAt(k) === 9)) k++
        if (code.charCodeAt(k) === 40) emit('fn', j)
        else i = j // plain: stays in the gathered stretch
      }
      continue
    }
    if (cls & PUNC) {
      emit('punc', i + 1)
      continue
    }
    i++
  }
  out.push('plain', code.slice(plainStart, n))
  return out.tokens
}

const MARKUP_NAME = /[A-Za-z0-9@:._[\]()-]/

function isNameChar(ch: string | undefined): boolean {
  return ch !== undefined && MARKUP_NAME.test(ch)
}

export function tokenizeMarkup(code: string): HighlightToken[] {
  const out = new TokenList()
  const n = code.length
  let plainStart = 0
  let i = 0

  const flushPlain = () => {
    out.push('plain', code.slice(plainStart, i))
    plainStart = i
  }
  const emit = (kind: HighlightKind, end: number) => {
    flushPlain()
    out.push(kind, code.slice(i, end))
    i = end
    plainStart = end
  }
  const nameRunEnd = (from: number) => {
    let j = from
    while (j < n && isNameChar(code[j])) j++
    return j
  }

  while (i < n) {
    if (code.startsWith('<!--', i)) {
      emit('com', throughCloser(code, i + 4, '-->'))
      continue
    }
    if (code[i] !== '<') {
      i++
      continue
    }
    const next = code[i + 1]
    emit('punc', next === '/' || next === '!' || next === '?' ? i + 2 : i + 1)
    emit('kw', nameRunEnd(i))
    while (i < n && code[i] !== '>') {
      const ch = code[i]
      if (ch === '"' || ch === "'") emit('str', stringEnd(code, i, ch))
      else if (ch === '=' || ch === '/') emit('punc', i + 1)
      else if (isNameChar(ch)) emit('type', nameRunEnd(i))
      else i++
    }
    if (i < n) emit('punc', i + 1)
  }
  flushPlain()
  return out.tokens
}

function countLineBreaks(code: string, atMost: number): number {
  let count = 0
  for (let at = code.indexOf('\n'); at >= 0 && count <= atMost; at = code.indexOf('\n', at + 1)) count++
  return count
}

export function highlightCode(code: string, tag: string | null | undefined): HighlightToken[] {
  if (code === '') return []
  const language = resolveCodeLanguage(tag)
  const uncoloured =
    !language ||
    language.mode === 'plain' ||
    language.mode === 'markdown' ||
    code.length > HIGHLIGHT_MAX_CHARS ||
    countLineBreaks(code, HIGHLIGHT_MAX_LINES) >= HIGHLIGHT_MAX_LINES
  if (uncoloured) return [{ kind: 'plain', text: code }]
  return language.mode === 'markup' ? tokenizeMarkup(code) : tokenizeCode(code, language)
}
