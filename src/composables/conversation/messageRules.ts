// Which message actions the conversation offers, so that none is offered only
// to be refused: deleting is the team owner's, within five minutes of sending;
// a reply in a thread needs the message as the service knows it.
import type { Message } from '@/types/message'

export const DELETE_WINDOW_MS = 300_000

export function isPendingMessage(m: Pick<Message, 'id'>): boolean {
  return m.id.startsWith('local-')
}

/** Still within the delete window at `now`. A time that does not parse is never within it. */
export function isWithinDeleteWindow(m: Pick<Message, 'created_at'>, now: number): boolean {
  const at = Date.parse(m.created_at)
  return Number.isFinite(at) && now - at <= DELETE_WINDOW_MS
}

export function canOfferDelete(m: Message | null | undefined, isOwner: boolean, now: number): boolean {
  return !!m && isOwner && !isPendingMessage(m) && isWithinDeleteWindow(m, now)
}

export function canOfferThreadReply(m: Message | null | undefined, direct: boolean): boolean {
  return !!m && !direct && !isPendingMessage(m)
}
