// Splits a message text into what the bubble shows: plain text, links, mentions,
// inline code, code blocks and markdown blocks. Mentions come from the message
// record (UTF-16 offsets), links are found in the text, code wins over both.
import type { Mention } from '@/types/message'
import { findCodeSpans } from './codeSpans'
import { isMarkdownLanguage } from './codeLanguages'
import { ensureHttpScheme } from './urls'

export type ContentSegment =
  | { type: 'text'; value: string }
  | { type: 'url'; value: string; href: string }
  | { type: 'mention'; value: string; mention: Mention }
  | { type: 'code'; value: string; code: string }
  | { type: 'code-block'; value: string; code: string; lang?: string }
  | { type: 'markdown'; value: string; source: string }

const LEADING_WRAP = new Set('<([{"\'')
const TRAILING_WRAP = new Set('.,;:!?)]}>»"\'')

function isSpace(ch: string): boolean {
  return ch.trim() === ''
}

function pushText(out: ContentSegment[], value: string): void {
  if (value === '') return
  const last = out[out.length - 1]
  if (last?.type === 'text') last.value += value
  else out.push({ type: 'text', value })
}

function isLinkWord(word: string): boolean {
  if (word.length < 8 || !word.includes('.')) return false
  const lower = word.slice(0, 8).toLowerCase()
  return lower.startsWith('http://') || lower.startsWith('https://') || lower.startsWith('www.')
}

/** Text and links: a word that starts with http://, https:// or www. (brackets and trailing punctuation aside). */
export function linkifyText(text: string, out: ContentSegment[] = []): ContentSegment[] {
  const n = text.length
  let i = 0
  while (i < n) {
    let j = i
    const space = isSpace(text[i])
    while (j < n && isSpace(text[j]) === space) j++
    if (space) {
      pushText(out, text.slice(i, j))
      i = j
      continue
    }
    let start = i
    let end = j
    while (start < end && LEADING_WRAP.has(text[start])) start++
    while (end > start && TRAILING_WRAP.has(text[end - 1])) end--
    const word = text.slice(start, end)
    if (isLinkWord(word)) {
      pushText(out, text.slice(i, start))
      out.push({ type: 'url', value: word, href: ensureHttpScheme(word) })
      pushText(out, text.slice(end, j))
    } else {
      pushText(out, text.slice(i, j))
    }
    i = j
  }
  return out
}

/**
 * A stretch of the text at `offset` with its mentions: those lying wholly inside
 * it, in order, each skipped when it overlaps the one before; the rest linkified.
 */
export function segmentTextWithMentions(
  text: string,
  offset: number,
  mentions: readonly Mention[] | null | undefined,
  out: ContentSegment[] = [],
): ContentSegment[] {
  const inside = (mentions ?? [])
    .filter((m) => m.length > 0 && m.start_offset >= offset && m.start_offset + m.length <= offset + text.length)
    .sort((a, b) => a.start_offset - b.start_offset)
  let pos = 0 // within the stretch
  for (const mention of inside) {
    const start = mention.start_offset - offset
    if (start < pos) continue
    linkifyText(text.slice(pos, start), out)
    out.push({ type: 'mention', value: text.slice(start, start + mention.length), mention })
    pos = start + mention.length
  }
  linkifyText(text.slice(pos), out)
  return out
}

export function parseMessageContent(text: string, mentions?: readonly Mention[] | null): ContentSegment[] {
  const out: ContentSegment[] = []
  let pos = 0
  for (const span of findCodeSpans(text)) {
    segmentTextWithMentions(text.slice(pos, span.start), pos, mentions, out)
    const value = text.slice(span.start, span.end)
    if (span.kind === 'inline') out.push({ type: 'code', value, code: span.code })
    else if (isMarkdownLanguage(span.lang)) out.push({ type: 'markdown', value, source: span.code })
    else out.push({ type: 'code-block', value, code: span.code, lang: span.lang })
    pos = span.end
  }
  segmentTextWithMentions(text.slice(pos), pos, mentions, out)
  return out
}
