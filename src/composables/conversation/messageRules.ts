// Which message actions the conversation offers and when it refuses them before
// asking the service: deleting is the team owner's (the menu offers it to them),
// and the service keeps it to five minutes after sending, so an older message is
// refused at once rather than after a confirmation; a reply in a thread needs
// the message as the service knows it, and direct conversations have no threads.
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

/** Why a delete is refused before the confirmation (a message key), or null when it may be asked for. */
export function deleteRefusal(m: Message | null | undefined, now: number): string | null {
  return m && isWithinDeleteWindow(m, now) ? null : 'chat.deleteTooOld'
}

export function canOfferThreadReply(m: Message | null | undefined, direct: boolean): boolean {
  return !!m && !direct && !isPendingMessage(m)
}
