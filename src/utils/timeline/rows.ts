// The rows of a conversation's timeline: messages plus the start, day, unread and
// gap rows between them, which messages continue the one above, and how tall each
// row will probably be before the list has measured it. Pure functions; the
// per-message caches are keyed by message object and die with it.
import { isMarkdownLanguage } from '@/utils/text/codeLanguages'
import { findCodeSpans, type CodeSpan } from '@/utils/text/codeSpans'
import { isSystemMessage, type Attachment, type Message } from '@/types/message'
import { parseTimeMs, toLocalDateKey } from './dates'

export const START_ROW_ID = '__start__'
export const DATE_ROW_PREFIX = '__date__'
export const UNREAD_ROW_ID = '__unread__'
export const GAP_ROW_PREFIX = '__gap__'

export interface StartRow {
  id: typeof START_ROW_ID
}
export interface DateRow {
  id: string
  /** The local day key, "2026-03-07". */
  day: string
  /** `created_at` of the day's first message. */
  iso: string
}
export interface UnreadRow {
  id: typeof UNREAD_ROW_ID
}
export interface GapRow {
  id: string
  afterSeq: number
  beforeSeq: number
}
export type TimelineRow = Message | StartRow | DateRow | UnreadRow | GapRow

export interface TimelineGap {
  afterSeq: number
  beforeSeq: number
}

export const MESSAGE_GROUP_WINDOW_MS = 300_000

export function isStartRow(row: TimelineRow | null | undefined): row is StartRow {
  return row?.id === START_ROW_ID
}
export function isDateRow(row: TimelineRow | null | undefined): row is DateRow {
  return !!row && row.id.startsWith(DATE_ROW_PREFIX)
}
export function isUnreadRow(row: TimelineRow | null | undefined): row is UnreadRow {
  return row?.id === UNREAD_ROW_ID
}
export function isGapRow(row: TimelineRow | null | undefined): row is GapRow {
  return !!row && row.id.startsWith(GAP_ROW_PREFIX)
}
export function isMessageRow(row: TimelineRow | null | undefined): row is Message {
  return !!row && !isStartRow(row) && !isDateRow(row) && !isUnreadRow(row) && !isGapRow(row)
}
export function isSystemRow(row: TimelineRow | null | undefined): boolean {
  return isMessageRow(row) && isSystemMessage(row)
}

// --- per-message caches --------------------------------------------------------

// One entry per message holds both caches, its time and its content metrics: a
// row's estimate needs both, and looking an object up costs more than most of
// what the estimate does with them.
interface CachedMessage {
  /** The `created_at` the time was read from. */
  iso: string
  ms: number
  day: string
  metrics: ContentMetrics | null
}
// Kept on the message itself, under a key of its own that is neither listed nor
// copied with the message: a table of every message ever drawn would, once a
// long conversation's messages are gone, be rebuilt whole at the next look-up
// (several milliseconds, paid by the next conversation opened).
const CACHE = Symbol('timelineRowCache')
type CachedOn = Message & { [CACHE]?: CachedMessage }

// The local day last looked up, as [start, end) in milliseconds: consecutive
// messages mostly share their day, so most lookups skip the calendar.
let dayStart = NaN
let dayEnd = NaN
let dayKey = ''

function localDayKey(ms: number): string {
  if (ms >= dayStart && ms < dayEnd) return dayKey
  const start = new Date(ms)
  start.setHours(0, 0, 0, 0)
  const end = new Date(start.getTime())
  end.setDate(end.getDate() + 1)
  dayStart = start.getTime()
  dayEnd = end.getTime()
  dayKey = toLocalDateKey(ms)
  return dayKey
}

function cacheEntry(m: Message): CachedMessage {
  let entry = (m as CachedOn)[CACHE]
  if (entry === undefined) {
    entry = { iso: '', ms: NaN, day: '', metrics: null }
    // A frozen message has no room for it: its entry is made again each time.
    if (Object.isExtensible(m)) Object.defineProperty(m, CACHE, { value: entry, writable: true })
  }
  return entry
}

function messageTime(m: Message): CachedMessage {
  const iso = m.created_at ?? ''
  const entry = cacheEntry(m)
  if (entry.iso !== iso) {
    const ms = parseTimeMs(iso)
    entry.iso = iso
    entry.ms = ms
    entry.day = Number.isFinite(ms) ? localDayKey(ms) : ''
  }
  return entry
}

// --- rows ------------------------------------------------------------------------

export function buildTimelineRows(
  messages: Message[],
  hasMore: boolean,
  unreadId = '',
  gap: TimelineGap | null = null,
): TimelineRow[] {
  if (messages.length === 0) return messages
  const rows: TimelineRow[] = []
  if (!hasMore) rows.push({ id: START_ROW_ID })
  let gapPlaced = false
  let previousDay = ''
  for (const m of messages) {
    if (gap && !gapPlaced && typeof m.seq === 'number' && m.seq >= gap.beforeSeq) {
      gapPlaced = true
      if (rows.length > 0)
        rows.push({ id: GAP_ROW_PREFIX + gap.afterSeq, afterSeq: gap.afterSeq, beforeSeq: gap.beforeSeq })
    }
    const { day } = messageTime(m)
    if (day !== '' && day !== previousDay && rows.length > 0)
      rows.push({ id: DATE_ROW_PREFIX + day, day, iso: m.created_at })
    previousDay = day
    if (unreadId !== '' && unreadId === m.id && rows.length > 0) rows.push({ id: UNREAD_ROW_ID })
    rows.push(m)
  }
  return rows
}

export interface FirstUnreadOptions {
  afterSeq?: number | null
  upToSeq?: number | null
  fromSeq?: number | null
  selfId?: string | null
}

function finite(n: unknown): n is number {
  return typeof n === 'number' && Number.isFinite(n)
}

export function findFirstUnreadId(messages: readonly Message[], options: FirstUnreadOptions): string {
  const { afterSeq, selfId } = options
  if (!finite(afterSeq)) return ''
  const upTo = finite(options.upToSeq) ? options.upToSeq : Infinity
  const from = finite(options.fromSeq) ? options.fromSeq : -Infinity
  for (const m of messages) {
    const seq = m.seq
    if (!finite(seq) || seq < from || seq <= afterSeq || seq > upTo) continue
    if (selfId && m.sender_id === selfId) continue
    if (isSystemMessage(m)) continue
    return m.id
  }
  return ''
}

export function isGroupedWithPrevious(
  previous: TimelineRow | null | undefined,
  row: TimelineRow | null | undefined,
): boolean {
  return isMessageRow(row) && groupedAfter(previous, row, null)
}

/** `isGroupedWithPrevious` for a message row whose time may have been looked up already. */
function groupedAfter(previous: TimelineRow | null | undefined, row: Message, time: CachedMessage | null): boolean {
  if (!isMessageRow(previous)) return false
  if (isSystemMessage(previous) || isSystemMessage(row)) return false
  if (row.status === 'pending' || row.status === 'failed') return false
  if (previous.sender_id !== row.sender_id) return false
  const delta = (time ?? messageTime(row)).ms - messageTime(previous).ms
  return Number.isFinite(delta) && delta >= 0 && delta <= MESSAGE_GROUP_WINDOW_MS
}

// --- text measures ---------------------------------------------------------------

export interface CharsPerLine {
  text: number
  caption: number
  code: number
}

export const DEFAULT_CHARS_PER_LINE: Readonly<CharsPerLine> = Object.freeze({ text: 30, caption: 35, code: 26 })

export function getCharsPerLine(width: number): CharsPerLine {
  if (!Number.isFinite(width) || width <= 0) return { ...DEFAULT_CHARS_PER_LINE }
  const inner = Math.max(1, width - 74)
  const wide = inner * 0.9
  const bubble = (min: number) => Math.min(inner, Math.max(min, wide), 480)
  const perLine = (px: number, unit: number) => Math.max(1, Math.floor(px / unit))
  return {
    text: perLine(bubble(240) - 28, 7),
    caption: perLine(bubble(268) - 22, 7),
    code: perLine(Math.min(wide, 560) - 48, 8),
  }
}

/** Characters beyond ASCII are drawn wider: 1.8 units each, 1 for the rest. */
export function getTextWeight(text: string): number {
  return weightOf(text, 0, text.length)
}

/** `getTextWeight` of text[from, to). */
function weightOf(text: string, from: number, to: number): number {
  let weight = 0
  for (let i = from; i < to; i++) weight += text.charCodeAt(i) > 127 ? 1.8 : 1
  return weight
}

const MAX_LINES = 2000
// The hashes and the blanks after them; what follows is the heading's text, unless
// a line separator (a carriage return, U+2028, U+2029) stands in it. Matched in
// two steps: one pattern with a trailing `(.*)$` backtracks over long blank runs.
const HEADING_LEAD = /^ {0,3}(#{1,6})\s+/
const LINE_SEPARATOR = /[\r\u2028\u2029]/

/** The level and text of a heading line, or null. */
function headingOf(line: string): [level: number, text: string] | null {
  const lead = HEADING_LEAD.exec(line)
  if (!lead) return null
  const text = line.slice(lead[0].length)
  return LINE_SEPARATOR.test(text) ? null : [lead[1]!.length, text]
}
const HEADING_START = /^ {0,3}#{1,6}\s+/
const RULE_LINE = /^ {0,3}(-{3,}|\*{3,}|_{3,})\s*$/
const QUOTE_LINE = /^ {0,3}>/
const LIST_LINE = /^ {0,3}([-*+]|\d{1,9}[.)])\s+/

/** Where the line starting at `from` ends: its line break, or the end of the text. */
function lineEnd(text: string, from: number): number {
  const nl = text.indexOf('\n', from)
  return nl < 0 ? text.length : nl
}

/** The first character after at most three spaces, as a code (NaN at the line's end). */
function leadCode(text: string, from: number, end: number): number {
  let i = from
  while (i < end && i - from < 3 && text.charCodeAt(i) === 32) i++
  return i < end ? text.charCodeAt(i) : NaN
}

function headingExtraPx(source: string, textPerLine: number): number {
  const scale = textPerLine / 30
  let extra = 0
  for (let from = 0; from <= source.length;) {
    const end = lineEnd(source, from)
    // Only a "#" after at most three spaces can start a heading.
    const line = leadCode(source, from, end) === 35 ? source.slice(from, end) : ''
    const match = line ? headingOf(line) : null
    if (match) {
      const [level, text] = match
      const units =
        level === 1
          ? Math.max(1, Math.round(23 * scale))
          : level === 2
            ? Math.max(1, Math.round(26 * scale))
            : textPerLine
      const lineHeight = level === 1 ? 28 : level === 2 ? 24 : 22
      const headingPx = Math.max(1, Math.ceil(getTextWeight(text) / units)) * lineHeight
      const plainPx = Math.max(1, Math.ceil(getTextWeight(line) / textPerLine)) * 22
      extra += Math.max(0, headingPx - plainPx)
    }
    from = end + 1
  }
  return extra
}

/** A line that starts with one of these (after at most three spaces) may open a block of its own kind. */
function isMarkerCode(c: number): boolean {
  return (
    c === 35 || // #
    c === 45 || // -
    c === 42 || // *
    c === 95 || // _
    c === 62 || // >
    c === 43 || // +
    (c >= 48 && c <= 57) // 0-9
  )
}

function blockGapCount(source: string): number {
  // Blank lines at the end only reset the kind, so they change no count.
  let blocks = 0
  let previous = ''
  for (let from = 0; from <= source.length;) {
    const end = lineEnd(source, from)
    const c = leadCode(source, from, end)
    let kind: string
    if (c > 32 && c < 127 && !isMarkerCode(c)) {
      // Printable and no marker: a paragraph line (the common case, without a regex).
      kind = 'paragraph'
    } else {
      const line = source.slice(from, end)
      if (line.trim() === '') kind = ''
      else if (HEADING_START.test(line) || RULE_LINE.test(line)) kind = 'block'
      else kind = QUOTE_LINE.test(line) ? 'quote' : LIST_LINE.test(line) ? 'list' : 'paragraph'
    }
    if (kind === 'block') {
      blocks++
      previous = ''
    } else {
      if (kind !== '' && kind !== previous) blocks++
      previous = kind
    }
    from = end + 1
  }
  return Math.max(0, blocks - 1)
}

interface ContentMetrics {
  content: string
  prose: number
  mono: number
  segments: number[]
  codeLines: number
  blocks: number
  mdBlocks: number
  mdHeadingPx: number
  mdGapPx: number
}

const NON_ASCII = /[\u0080-\uffff]/

/**
 * Adds the `getTextWeight` of every line of text[from, to) to `segments`, whose
 * last element is the line still open, so the prose's pieces are weighed where
 * they lie instead of joined first. With `ascii` (no character above 127) a
 * line weighs its length.
 */
function addLineWeights(segments: number[], text: string, from: number, to: number, ascii: boolean): void {
  let last = segments.length - 1
  if (ascii) {
    let pos = from
    for (let nl = text.indexOf('\n', pos); nl >= 0 && nl < to; nl = text.indexOf('\n', pos)) {
      segments[last] += nl - pos
      last = segments.push(0) - 1
      pos = nl + 1
    }
    segments[last] += to - pos
    return
  }
  let weight = segments[last]!
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i)
    if (c === 10) {
      segments[last] = weight
      last = segments.push(0) - 1
      weight = 0
    } else {
      weight += c > 127 ? 1.8 : 1
    }
  }
  segments[last] = weight
}

/** Adds the wrapped lines of a code block to the metrics, up to the cap. */
function addCodeLines(entry: ContentMetrics, code: string, perLine: number, ascii: boolean): void {
  for (let from = 0; from <= code.length && entry.codeLines < MAX_LINES;) {
    const end = lineEnd(code, from)
    const weight = ascii ? end - from : weightOf(code, from, end)
    entry.codeLines += Math.max(1, Math.ceil(weight / perLine))
    from = end + 1
  }
}

/** Weighs what a code span leaves in the prose, counting its block into the metrics. */
function addSpan(span: CodeSpan, entry: ContentMetrics, cpl: CharsPerLine, ascii: boolean): void {
  if (span.kind === 'inline') {
    addLineWeights(entry.segments, span.code, 0, span.code.length, ascii)
    return
  }
  entry.blocks++
  if (isMarkdownLanguage(span.lang)) {
    entry.mdBlocks++
    entry.mdHeadingPx += headingExtraPx(span.code, cpl.text)
    entry.mdGapPx += 8 * blockGapCount(span.code)
    addLineWeights(entry.segments, span.code, 0, span.code.length, ascii)
    return
  }
  addCodeLines(entry, span.code, cpl.code, ascii)
}

function contentMetrics(cached: CachedMessage, content: string, cpl: CharsPerLine): ContentMetrics {
  const kept = cached.metrics
  if (kept && kept.content === content && kept.prose === cpl.text && kept.mono === cpl.code) return kept
  const entry: ContentMetrics = {
    content,
    prose: cpl.text,
    mono: cpl.code,
    segments: [0],
    codeLines: 0,
    blocks: 0,
    mdBlocks: 0,
    mdHeadingPx: 0,
    mdGapPx: 0,
  }
  // Every piece of the prose is a part of the content, so one look tells
  // whether any of them holds a character above 127.
  const ascii = !NON_ASCII.test(content)
  let pos = 0
  for (const span of findCodeSpans(content)) {
    addLineWeights(entry.segments, content, pos, span.start, ascii)
    addSpan(span, entry, cpl, ascii)
    pos = span.end
  }
  addLineWeights(entry.segments, content, pos, content.length, ascii)
  entry.codeLines = Math.min(entry.codeLines, MAX_LINES)
  cached.metrics = entry
  return entry
}

function proseLineCount(metrics: ContentMetrics, perLine: number, inlineTime: boolean): number {
  let lines = 0
  const last = metrics.segments.length - 1
  for (let i = 0; i <= last && lines < MAX_LINES; i++) {
    const w = metrics.segments[i]! + (inlineTime && i === last ? 8 : 0)
    lines += Math.max(1, Math.ceil(w / perLine))
  }
  return Math.min(lines, MAX_LINES)
}

function blockPx(metrics: ContentMetrics): number {
  const codeBlocks = metrics.blocks - metrics.mdBlocks
  return codeBlocks * (10 + 24) + metrics.codeLines * 19.5 + metrics.mdHeadingPx + metrics.mdGapPx
}

// --- media boxes -----------------------------------------------------------------

function ratioOf(width: number | null | undefined, height: number | null | undefined): number {
  return width && height ? width / height : 4 / 3
}

export function getMediaBoxSize(
  width: number | null | undefined,
  height: number | null | undefined,
): { width: number; height: number } {
  const ratio = ratioOf(width, height)
  const boxWidth = Math.round(Math.min(260, 320 * ratio))
  return { width: boxWidth, height: Math.round(boxWidth / ratio) }
}

/** The album grid's aspect: the median tile ratio of the first four, kept within 4:5 to 16:9. */
export function getAlbumGridRatio(media: readonly Pick<Attachment, 'width' | 'height'>[]): number {
  const tiles = media.slice(0, 4)
  if (tiles.length === 0) return 4 / 3
  const ratios = tiles.map((a) => ratioOf(a.width, a.height)).sort((a, b) => a - b)
  const median = ratios[Math.floor((ratios.length - 1) / 2)]!
  return Math.min(16 / 9, Math.max(4 / 5, median))
}

export function estimateAlbumGridHeight(media: readonly Pick<Attachment, 'width' | 'height'>[]): number {
  const tiles = Math.min(4, media.length)
  if (tiles === 0) return 0
  const ratio = getAlbumGridRatio(media)
  if (tiles === 1) return Math.round(260 / ratio)
  const tile = Math.round(129 / ratio)
  return tiles === 2 ? tile : 2 * tile + 2
}

export function isMediaAttachment(a: Pick<Attachment, 'mime_type'>): boolean {
  const type = a.mime_type ?? ''
  return type.startsWith('image/') || type.startsWith('video/')
}

function albumHeight(attachments: readonly Attachment[]): number {
  const media = attachments.filter(isMediaAttachment)
  const docs = attachments.length - media.length
  const grid = estimateAlbumGridHeight(media)
  let height = grid
  if (grid > 0 && docs > 0) height += 4
  if (docs > 0) height += docs * 44 + (docs - 1) * 4
  return height
}

// --- row heights -----------------------------------------------------------------

/**
 * `leftAligned` is the message layout for the current window; callers that
 * estimate many rows read it once instead of asking the media query per row.
 */
export function estimateRowHeight(
  row: TimelineRow | null | undefined,
  previous: TimelineRow | null | undefined,
  userId: string,
  cpl: CharsPerLine = DEFAULT_CHARS_PER_LINE,
  leftAligned = false,
): number {
  if (!row) return 64
  if (isStartRow(row)) return 40
  if (isDateRow(row)) return 44
  if (isUnreadRow(row)) return 33
  if (isGapRow(row)) return 44
  if (isSystemRow(row)) return 40
  const m = row
  const content = m.content ?? ''
  const time = messageTime(m)
  const metrics = contentMetrics(time, content, cpl)
  const hasReactions = (m.reactions?.length ?? 0) > 0
  const inlineTime = content !== '' && metrics.blocks === 0 && !m.link_url && !hasReactions && m.status !== 'failed'

  let extras = 0
  if ((m.reply_count ?? 0) > 0) extras += 28
  if (m.link_url) extras += m.link_preview?.status === 'failed' ? 44 : 210
  if (!groupedAfter(previous, m, time)) extras += m.sender_id === userId && !leftAligned ? 20 : 40
  if (m.reply_to) extras += 48
  if (!inlineTime) extras += hasReactions ? 25 : 18
  if (content !== '' && m.file_url)
    extras += 3 + proseLineCount(metrics, cpl.caption, inlineTime) * 22 + blockPx(metrics)

  const inset = !m.reply_to && !m.link_url && m.status !== 'failed' ? 6 : 16
  const type = m.file_mime_type ?? ''
  if ((m.attachments?.length ?? 0) > 1) return albumHeight(m.attachments!) + inset + extras
  if (m.file_url && type.startsWith('image/'))
    return getMediaBoxSize(m.file_width, m.file_height).height + inset + extras
  if (m.file_url && type.startsWith('video/')) return 146 + inset + extras
  if (m.voice_url || (m.status === 'pending' && m.voice_duration != null)) return 60 + extras
  if (m.file_url) return 78 + extras
  return 44 + extras + (proseLineCount(metrics, cpl.text, inlineTime) - 1) * 22 + blockPx(metrics)
}
