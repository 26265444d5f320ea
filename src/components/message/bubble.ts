// Small rules of the message bubble that need no component: the sender's name
// colour, the text's runs of prose between blocks, the point of a pointer event,
// the spoken names of reaction emoji, and the text the user selected inside one
// message.
import { h, toRaw, type FunctionalComponent, type InjectionKey, type VNode } from 'vue'
import { useI18n } from 'vue-i18n'
import { readableInk } from '@/components/ui/format'
import type { Message } from '@/types/message'
import { mediaQueryMatches } from '@/utils/motion'
import { parseMessageContent, type ContentSegment } from '@/utils/text/content'
import { parseMarkdown, type MarkdownNode } from '@/utils/text/markdown'

/**
 * Where a list's bubbles send what the user asked for, by event name: one handler
 * for the whole list rather than a listener per event on every bubble.
 */
export const BUBBLE_EVENTS: InjectionKey<(event: string, ...args: unknown[]) => void> = Symbol('bubbleEvents')

/** The colours of people's faces in the timeline, the reactions and the read list. */
export const NAME_COLORS = [
  '#f87171',
  '#fb923c',
  '#fbbf24',
  '#a3e635',
  '#34d399',
  '#22d3ee',
  '#60a5fa',
  '#a78bfa',
  '#f472b6',
] as const

/** A 32-bit string hash of the name's UTF-16 units picks one of the nine colours. */
export function getNameColor(name: string): string {
  let h = 0
  for (let i = 0; i < name.length; i++) h = (name.charCodeAt(i) + ((h << 5) - h)) | 0
  return NAME_COLORS[Math.abs(h) % NAME_COLORS.length]!
}

/** A face's background by `getNameColor` and the black or white ink that reads on it. */
export function nameFaceStyle(name: string): { background: string; color: string } {
  const background = getNameColor(name)
  return { background, color: readableInk(background) }
}

/** Emoji with a spoken name under "chat.emoji.<name>"; the first six are the quick reactions. */
export const REACTION_EMOJI_NAMES: Readonly<Record<string, string>> = {
  '👍': 'thumbsUp',
  '✅': 'done',
  '👀': 'eyes',
  '🙏': 'thanks',
  '🎉': 'celebrate',
  '✍️': 'note',
  '🚀': 'rocket',
  '❤️': 'heart',
  '😂': 'laugh',
  '😮': 'wow',
  '😢': 'sad',
  '👎': 'thumbsDown',
}

// Labels with a person's name, per language table: a screen of bubbles and
// avatars labels several senders, and formatting a text with a parameter costs
// the translator more than the rest of the button. The text is formatted once
// per key with a marker for the name and split there; the translator puts a
// name in as it is, so joining the pieces with a name gives the same label.
const nameLabels = new WeakMap<object, Map<string, string[]>>()
const NAME_MARK = '\u0001\u0002'

interface NameLabelHost {
  t: (key: string, named: Record<string, unknown>) => string
  locale: { value: string }
  messages: { value: Record<string, object | undefined> }
}

/** `t(key, { name })`, its text remembered per language table (a new table starts afresh). */
export function useNameLabel(i18n: NameLabelHost = useI18n()): (key: string, name: string) => string {
  const { t, locale, messages } = i18n
  return (key, name) => {
    const table = messages.value[locale.value]
    if (!table) return t(key, { name })
    let memo = nameLabels.get(table)
    if (!memo) nameLabels.set(table, (memo = new Map()))
    let pieces = memo.get(key)
    if (!pieces) memo.set(key, (pieces = t(key, { name: NAME_MARK }).split(NAME_MARK)))
    return pieces.join(name)
  }
}

/** A run of prose (text, links, mentions, inline code) or one code or markdown block. */
export type TextPart = { kind: 'prose'; items: ContentSegment[] } | { kind: 'block'; item: ContentSegment }

/** The parsed text as runs of prose between its blocks. */
export function groupTextParts(segments: readonly ContentSegment[]): TextPart[] {
  const out: TextPart[] = []
  for (const s of segments) {
    if (s.type === 'code-block' || s.type === 'markdown') out.push({ kind: 'block', item: s })
    else {
      const last = out[out.length - 1]
      if (last?.kind === 'prose') last.items.push(s)
      else out.push({ kind: 'prose', items: [s] })
    }
  }
  return out
}

// The parse of a message's text, kept on the message under a key of its own
// (neither listed nor copied with it) until its text or mentions change: a
// bubble drawn again, when the conversation is opened again or the row comes
// back into view, does not parse it again.
const TEXT = Symbol('bubbleText')
interface ParsedText {
  content: string
  mentions: Message['mentions']
  parts: TextPart[]
}
type ParsedOn = Message & { [TEXT]?: ParsedText }

/**
 * The text of `msg` as runs of prose between blocks. Read through a reactive
 * message, it follows the text and mentions; an edit or new mentions parse again.
 */
export function getTextParts(msg: Message): TextPart[] {
  const content = msg.content ?? ''
  const mentions = msg.mentions
  const raw = toRaw(msg) as ParsedOn
  const cached = raw[TEXT]
  if (cached && cached.content === content && cached.mentions === mentions) return cached.parts
  const parts = groupTextParts(content ? parseMessageContent(content, mentions) : [])
  const entry = { content, mentions, parts }
  if (!cached && Object.isExtensible(raw)) Object.defineProperty(raw, TEXT, { value: entry, writable: true })
  else if (cached) raw[TEXT] = entry
  return parts
}

const markdownParses = new WeakMap<ContentSegment, MarkdownNode[]>()

/** The parsed nodes of a markdown segment, parsed once per segment. */
export function getMarkdownNodes(segment: ContentSegment & { type: 'markdown' }): MarkdownNode[] {
  let nodes = markdownParses.get(segment)
  if (!nodes) markdownParses.set(segment, (nodes = parseMarkdown(segment.source)))
  return nodes
}

export interface Point {
  x: number
  y: number
}

/** The pointer's point, or null for an event without one (a menu opened from the keyboard). */
export function getPointerPoint(
  event: { clientX?: number; clientY?: number; detail?: number } | null | undefined,
): Point | null {
  const x = event?.clientX
  const y = event?.clientY
  if (typeof x !== 'number' || typeof y !== 'number' || !Number.isFinite(x) || !Number.isFinite(y)) return null
  if (event?.detail === 0 && x === 0 && y === 0) return null
  return { x, y }
}

/**
 * The trimmed text selected inside `root`, without the parts marked
 * unselectable (code headers, copy buttons, the inline time, translations);
 * null when the selection is empty or reaches outside.
 */
export function getSelectedTextWithin(root: Element | null | undefined, selection: Selection | null): string | null {
  if (!root || !selection || selection.isCollapsed || selection.rangeCount === 0) return null
  if (!selection.anchorNode || !selection.focusNode) return null
  if (!root.contains(selection.anchorNode) || !root.contains(selection.focusNode)) return null
  const holder = document.createElement('div')
  holder.appendChild(selection.getRangeAt(0).cloneContents())
  for (const el of holder.querySelectorAll('[data-unselectable]')) el.remove()
  const text = (holder.textContent ?? '').trim()
  return text === '' ? null : text
}

export function hasCoarsePointer(): boolean {
  return mediaQueryMatches('(pointer: coarse)')
}

const NO_CONTEXT = { attrs: {}, slots: {}, emit: () => {} }

function freshCopy(node: VNode): VNode {
  const children = Array.isArray(node.children) ? (node.children as VNode[]).map(freshCopy) : undefined
  return h(node.type as string, { ...node.props }, children)
}

/**
 * An icon of the set as its plain svg: the very element the icon's two
 * components draw, made without them. Every bubble shows its time and delivery
 * state, so the opening of a long conversation would otherwise mount two
 * component instances per tick. Each call makes fresh nodes (a node is mounted once).
 */
export function plainIcon(icon: FunctionalComponent, size: number): () => VNode {
  const outer = icon({ size, 'aria-hidden': 'true' }, NO_CONTEXT) as VNode
  const svg = (outer.type as FunctionalComponent)(outer.props ?? {}, NO_CONTEXT) as VNode
  return () => freshCopy(svg)
}
