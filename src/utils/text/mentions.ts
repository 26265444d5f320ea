// Labels and addressing of mentions, and the order of reaction groups.
import { mentionAddresses, type Mention, type Reaction } from '@/types/message'

/** What the bubble shows for a mention: the card's title, "@" and the person's name, or the text as written. */
export function getMentionLabel(mention: Mention, raw: string): string {
  if (mention.kind === 'card') return mention.card_title || raw.replace(/^#/, '')
  if (mention.display_name) return `@${mention.display_name}`
  return raw
}

/** "everyone" addresses all, "user" its user, "card" nobody. */
export function isMentionForUser(mention: Pick<Mention, 'kind' | 'user_id'>, userId: string): boolean {
  return mentionAddresses(mention, userId)
}

export function isUserMentioned(
  mentions: readonly Mention[] | null | undefined,
  userId: string | null | undefined,
): boolean {
  if (!mentions?.length || !userId) return false
  return mentions.some((m) => isMentionForUser(m, userId))
}

function countOf(r: Pick<Reaction, 'count'>): number {
  return Number.isFinite(r.count) ? r.count : 0
}

/** Count descending, then the emoji's text ascending by UTF-16 code units. */
export function compareReactions(a: Pick<Reaction, 'count' | 'emoji'>, b: Pick<Reaction, 'count' | 'emoji'>): number {
  const byCount = countOf(b) - countOf(a)
  if (byCount !== 0) return byCount
  return a.emoji < b.emoji ? -1 : a.emoji > b.emoji ? 1 : 0
}

export function sortReactions<T extends Pick<Reaction, 'count' | 'emoji'>>(list: readonly T[]): T[] {
  return [...list].sort(compareReactions)
}
