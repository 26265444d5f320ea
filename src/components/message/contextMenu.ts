// The message menu's rules: which entries a message offers to whom, and where
// the menu goes beside its anchor. Kept apart from the component so both can
// be read (and tested) as plain functions.
import type { Message } from '@/types/message'
import { getMessageAttachments } from '@/utils/timeline/files'
import { REACTION_EMOJI_NAMES } from './bubble'

export const QUICK_REACTIONS: readonly string[] = Object.keys(REACTION_EMOJI_NAMES).slice(0, 6)
export const MENU_ANCHOR_GAP_PX = 8
export const MENU_EDGE_PX = 16
export const UNMEASURED_CONTEXT_MENU = { width: 180, height: 120 } as const

export type MenuEntry =
  'reactions' | 'viewReactions' | 'reply' | 'thread' | 'copy' | 'download' | 'pin' | 'board' | 'readBy' | 'delete'

export interface MenuContext {
  isMe: boolean
  isOwner: boolean
  hideThreadAction?: boolean
  hideReplyAction?: boolean
  threadRootId?: string | null
}

export function isPending(m: Message): boolean {
  return m.status === 'pending' || m.id.startsWith('local-')
}

/** The entries of the menu for `m`, in the order shown. */
export function menuEntries(m: Message, c: MenuContext): MenuEntry[] {
  const pending = isPending(m)
  const reply = m.thread_root_id ?? ''
  const out: MenuEntry[] = []
  if (!pending) out.push('reactions')
  if ((m.reactions ?? []).length > 0) out.push('viewReactions')
  if (!c.hideReplyAction && !pending && (!reply || reply === c.threadRootId)) out.push('reply')
  if (!c.hideThreadAction) out.push('thread')
  if ((m.content ?? '').length > 0) out.push('copy')
  if (!pending && getMessageAttachments(m).length > 0) out.push('download')
  if (!pending && !reply) out.push('pin')
  if (!pending) out.push('board')
  if (c.isMe && (m.read_by ?? []).length > 0) out.push('readBy')
  if (c.isOwner) out.push('delete')
  return out
}

export interface Insets {
  top: number
  bottom: number
  left: number
  right: number
}

export interface PlacementInput {
  menu: { width: number; height: number }
  viewport: { width: number; height: number }
  insets: Insets
  point?: { x: number; y: number } | null
  rect?: { top: number; bottom: number; left: number; right: number } | null
  isMe: boolean
}

export interface Placement {
  top: number
  left: number
  above: boolean
  /** The CSS of the horizontal anchoring: own messages by the right edge. */
  right: number | null
  origin: string
}

function clamp(v: number, min: number, max: number): number {
  return Math.max(min, Math.min(v, max))
}

export function placeContextMenu(i: PlacementInput): Placement | null {
  const { menu, viewport, insets, point, rect } = i
  if (!point && !rect) return null
  const w = menu.width
  const h = menu.height
  const topRef = point ? point.y : rect!.top
  const bottomRef = point ? point.y : rect!.bottom
  const centre = rect ? (rect.left + rect.right) / 2 : point!.x
  const spaceAbove = topRef - (MENU_EDGE_PX + insets.top)
  const spaceBelow = viewport.height - MENU_EDGE_PX - insets.bottom - bottomRef
  const above = spaceAbove >= h + MENU_ANCHOR_GAP_PX || spaceAbove >= spaceBelow
  let top = above ? topRef - h - MENU_ANCHOR_GAP_PX : bottomRef + MENU_ANCHOR_GAP_PX
  const left = clamp(centre - w / 2, MENU_EDGE_PX + insets.left, viewport.width - w - MENU_EDGE_PX - insets.right)
  top = clamp(top, MENU_EDGE_PX + insets.top, viewport.height - h - MENU_EDGE_PX - insets.bottom)
  return {
    top,
    left,
    above,
    right: i.isMe ? viewport.width - left - w : null,
    origin: above ? 'bottom center' : 'top center',
  }
}

/** The safe-area insets the menu keeps clear of, from the root element's variables. */
export function readMenuInsets(): Insets {
  const style = getComputedStyle(document.documentElement)
  const px = (name: string) => Number.parseFloat(style.getPropertyValue(name)) || 0
  return { top: px('--safe-top'), bottom: px('--viewport-bottom'), left: px('--safe-left'), right: px('--safe-right') }
}
