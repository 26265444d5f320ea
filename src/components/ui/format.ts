// What badges and avatars show, as plain functions.
import { BADGE_CAP } from './constants'

export const AVATAR_COLORS = ['#c0392b', '#0e8a5f', '#d97a2b', '#b8556e', '#5b8cff', '#8b5dff'] as const

/** "99+" above the cap; empty for counts of 0 or less (nothing is shown). */
export function formatBadgeCount(count: number, cap = BADGE_CAP): string {
  if (!(count > 0)) return ''
  return count > cap ? `${cap}+` : String(Math.floor(count))
}

/** The upper-cased first character of the trimmed name, "?" when there is none. */
export function avatarInitial(name: string | null | undefined): string {
  const first = [...(name ?? '').trim()][0]
  return first ? first.toUpperCase() : '?'
}

/** The avatar colour: the sum of the name's code points picks one of six. */
export function avatarColor(name: string | null | undefined): string {
  let sum = 0
  for (const ch of name ?? '') sum += ch.codePointAt(0) ?? 0
  return AVATAR_COLORS[sum % AVATAR_COLORS.length]
}
