// The text side of mention and emoji completion: finding the query before the
// caret, ranking candidates, inserting a choice, and keeping mention spans on the
// text they point at through every edit. Offsets are UTF-16 code units, as the
// platform's string indices are.
import type { ChannelMember } from '@/types/channel'
import type { Mention, MentionKind } from '@/types/message'
import type { EmojiEntry } from './emoji'

export const MENTION_LOOKBACK_CHARS = 32
export const MENTION_CANDIDATES_MAX = 8
export const EMOJI_LOOKBACK_CHARS = 24
export const EMOJI_QUERY_MIN_CHARS = 2
export const EMOJI_SUGGESTIONS_MAX = 24

export type MentionTrigger = '@' | '#'

export interface MentionCandidate {
  kind: MentionKind
  user_id?: string
  card_id?: string
  label: string
  hint?: string
  avatar_url?: string | null
}

export interface MentionQuery {
  trigger: MentionTrigger
  query: string
  start: number
  end: number
}

export interface EmojiQuery {
  query: string
  start: number
  end: number
}

/** Whether two queries (mention or emoji) are the same text at the same place; never for a missing one. */
export function sameQuery(
  a: { start: number; query: string } | null,
  b: { start: number; query: string } | null,
): boolean {
  return a !== null && b !== null && a.start === b.start && a.query === b.query
}

export interface TextEdit {
  start: number
  removed: number
  inserted: number
}

/** A text with its caret after an insertion. */
export interface TextWithCaret {
  text: string
  caret: number
}

const WHITESPACE = /\s/

function isWhitespace(ch: string | undefined): boolean {
  return ch !== undefined && WHITESPACE.test(ch)
}

function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff
}

/** The people a conversation's composer offers: its members but the user. */
export function memberMentionCandidates(members: readonly ChannelMember[], userId: string): MentionCandidate[] {
  return members
    .filter((m) => m.user_id !== userId)
    .map((m) => ({ kind: 'user', user_id: m.user_id, label: m.display_name, hint: m.phone, avatar_url: m.avatar_url }))
}

export function triggerOf(kind: MentionKind): MentionTrigger {
  return kind === 'card' ? '#' : '@'
}

/** The "@" or "#" query the caret stands in, if any. */
export function findMentionQuery(text: string, caret: number): MentionQuery | null {
  if (caret < 0 || caret > text.length) return null
  const stop = Math.max(0, caret - MENTION_LOOKBACK_CHARS - 1)
  let spaces = 0
  for (let i = caret - 1; i >= stop; i--) {
    const ch = text[i]
    if (ch === '\n') return null
    if (ch === ' ') {
      // One space is allowed, as between a first and a last name.
      if (++spaces >= 2) return null
      continue
    }
    if (ch !== '@' && ch !== '#') continue
    // An "@" inside a word (an e-mail address) or a "#" inside one is no query.
    if (i > 0 && !isWhitespace(text[i - 1])) return null
    const query = text.slice(i + 1, caret)
    if (ch === '#' && query.startsWith(' ')) return null
    return { trigger: ch, query, start: i, end: caret }
  }
  return null
}

/**
 * Stable three-tier order (label starts with the query, a word does, the rest),
 * first `max`. `lowered` may hold the labels already lower-cased, in the same order.
 */
const SPACE = /\s/

/** Whether a word of `label` (after a blank) starts with `q`; a word holds no blank, so no `q` with one does. */
function startsAWord(label: string, q: string): boolean {
  if (SPACE.test(q)) return false
  for (let at = label.indexOf(q, 1); at > 0; at = label.indexOf(q, at + 1)) {
    if (SPACE.test(label[at - 1]!)) return true
  }
  return false
}

export function rankMentionCandidates<T extends { label: string }>(
  candidates: readonly T[],
  query: string,
  max = MENTION_CANDIDATES_MAX,
  lowered?: readonly string[],
): T[] {
  const q = query.trim().toLowerCase()
  if (!q) return candidates.slice(0, max)
  const tiers: T[][] = [[], [], []]
  for (let i = 0; i < candidates.length && tiers[0]!.length < max; i++) {
    const c = candidates[i]!
    const label = lowered?.[i] ?? c.label.toLowerCase()
    if (!label.includes(q)) continue
    if (label.startsWith(q)) tiers[0]!.push(c)
    else if (startsAWord(label, q)) tiers[1]!.push(c)
    else tiers[2]!.push(c)
  }
  return tiers.flat().slice(0, max)
}

/** The one edit that turns `before` into `after`, never splitting a surrogate pair. */
export function diffText(before: string, after: string): TextEdit {
  const shorter = Math.min(before.length, after.length)
  let p = 0
  while (p < shorter && before.charCodeAt(p) === after.charCodeAt(p)) p++
  if (p > 0 && p < shorter && isLowSurrogate(after.charCodeAt(p))) p--
  let s = 0
  const maxSuffix = shorter - p
  while (s < maxSuffix && before.charCodeAt(before.length - 1 - s) === after.charCodeAt(after.length - 1 - s)) s++
  if (s > 0 && isLowSurrogate(after.charCodeAt(after.length - s))) s--
  return { start: p, removed: before.length - p - s, inserted: after.length - p - s }
}

/** Spans before the edit stay, spans after it move, spans it touches are dropped. */
export function shiftMentions(mentions: readonly Mention[], edit: TextEdit): Mention[] {
  const removedEnd = edit.start + edit.removed
  const delta = edit.inserted - edit.removed
  const out: Mention[] = []
  for (const m of mentions) {
    if (m.start_offset + m.length <= edit.start) out.push(m)
    else if (m.start_offset >= removedEnd) out.push(delta === 0 ? m : { ...m, start_offset: m.start_offset + delta })
  }
  return out
}

export function shiftMentionsForEdit(mentions: readonly Mention[], before: string, after: string): Mention[] {
  if (before === after || mentions.length === 0) return [...mentions]
  return shiftMentions(mentions, diffText(before, after))
}

/** Spans that lie inside the content with positive length and start with their trigger. */
export function filterValidMentions(content: string, mentions: readonly Mention[]): Mention[] {
  return mentions.filter(
    (m) =>
      m.start_offset >= 0 &&
      m.length > 0 &&
      m.start_offset + m.length <= content.length &&
      content[m.start_offset] === triggerOf(m.kind),
  )
}

/** The trimmed text to send, with its spans moved onto it. */
export function prepareMentionsForSend(
  text: string,
  mentions: readonly Mention[],
): { content: string; mentions: Mention[] } {
  const content = text.trim()
  const lead = text.length - text.trimStart().length
  const moved = lead === 0 ? mentions : mentions.map((m) => ({ ...m, start_offset: m.start_offset - lead }))
  return { content, mentions: filterValidMentions(content, moved) }
}

/** Replaces the query by trigger, label and a space, and adds the new span. */
export function insertMention(
  text: string,
  query: MentionQuery,
  candidate: MentionCandidate,
  mentions: readonly Mention[],
): TextWithCaret & { mentions: Mention[] } {
  const inserted = `${triggerOf(candidate.kind)}${candidate.label} `
  const next = text.slice(0, query.start) + inserted + text.slice(query.end)
  const carried = shiftMentions(mentions, {
    start: query.start,
    removed: query.end - query.start,
    inserted: inserted.length,
  })
  const span: Mention = { kind: candidate.kind, start_offset: query.start, length: inserted.length - 1 }
  if (candidate.user_id) span.user_id = candidate.user_id
  if (candidate.card_id) span.card_id = candidate.card_id
  carried.push(span)
  carried.sort((a, b) => a.start_offset - b.start_offset)
  return { text: next, caret: query.start + inserted.length, mentions: carried }
}

/** The ":" query the caret stands in, if any (empty, or two letters or more). */
export function findEmojiQuery(text: string, caret: number): EmojiQuery | null {
  if (caret < 0 || caret > text.length) return null
  const stop = Math.max(0, caret - EMOJI_LOOKBACK_CHARS - 1)
  for (let i = caret - 1; i >= stop; i--) {
    const ch = text[i]!
    if (isWhitespace(ch)) return null
    if (ch !== ':') continue
    // Times (12:30) and words with colons are no query.
    if (i > 0 && !isWhitespace(text[i - 1])) return null
    const query = text.slice(i + 1, caret)
    const valid = query === '' || (query.length >= EMOJI_QUERY_MIN_CHARS && /^[a-z]+$/i.test(query))
    return valid ? { query, start: i, end: caret } : null
  }
  return null
}

/** The recent emoji the catalogue knows, then the rest of the catalogue in its order. */
export function emojiCandidates(
  recent: readonly string[],
  catalogue: readonly EmojiEntry[],
  find: (emoji: string) => EmojiEntry | undefined,
): EmojiEntry[] {
  const lead = recent.map(find).filter((e): e is EmojiEntry => e !== undefined)
  const seen = new Set(lead.map((e) => e.emoji))
  return [...lead, ...catalogue.filter((e) => !seen.has(e.emoji))]
}

export function rankEmojiCandidates(candidates: readonly EmojiEntry[], query: string): EmojiEntry[] {
  const q = query.trim().toLowerCase()
  if (!q) return candidates.slice(0, EMOJI_SUGGESTIONS_MAX)
  const starts: EmojiEntry[] = []
  const words: EmojiEntry[] = []
  for (const e of candidates) {
    const name = e.name.toLowerCase()
    if (name.startsWith(q)) starts.push(e)
    else if (name.split(/\s+/).some((w) => w.startsWith(q))) words.push(e)
  }
  return [...starts, ...words].slice(0, EMOJI_SUGGESTIONS_MAX)
}

/** The emoji in place of ":query", or null when the text no longer reads so there. */
export function replaceEmojiQuery(text: string, query: EmojiQuery, emoji: string): TextWithCaret | null {
  if (text.slice(query.start, query.end) !== `:${query.query}`) return null
  const inserted = text[query.end] === ' ' ? emoji : `${emoji} `
  return {
    text: text.slice(0, query.start) + inserted + text.slice(query.end),
    caret: query.start + inserted.length,
  }
}

const FENCE = '```'

/**
 * Typing the third backtick of an opening fence adds a blank line and the closing
 * fence, with the caret on the blank line. Only for one typed character; an even
 * number of fences before the caret means the user is closing one.
 */
export function completeCodeFence(before: string, after: string, caret: number | null): TextWithCaret | null {
  if (caret === null || after.length !== before.length + 1) return null
  const head = after.slice(0, caret)
  if (!head.endsWith(FENCE) || head.endsWith('`' + FENCE)) return null
  const runs = head.split(FENCE).length - 1
  if (runs % 2 === 0) return null
  return { text: `${head}\n\n${FENCE}${after.slice(caret)}`, caret: head.length + 1 }
}
