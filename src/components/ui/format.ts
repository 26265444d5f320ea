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

// Pure black: with white, it reaches 4.5:1 on any colour.
const DARK_INK = '#000000'
const LIGHT_INK = '#ffffff'

function luminance(hex: string): number | null {
  const m = /^#([0-9a-f]{6})$/i.exec(hex.trim())
  if (!m) return null
  const n = Number.parseInt(m[1], 16)
  const channel = (v: number) => {
    const c = v / 255
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4
  }
  return 0.2126 * channel((n >> 16) & 255) + 0.7152 * channel((n >> 8) & 255) + 0.0722 * channel(n & 255)
}

/** The text colour (near-black or white) that reads best on the `#rrggbb` background. */
export function readableInk(background: string): string {
  const l = luminance(background)
  if (l === null) return LIGHT_INK
  const onWhite = 1.05 / (l + 0.05)
  const onDark = (l + 0.05) / ((luminance(DARK_INK) ?? 0) + 0.05)
  return onDark > onWhite ? DARK_INK : LIGHT_INK
}

/** An accessible name that starts with what the control shows, then says what it does. */
export function visibleFirst(visible: string, name: string): string {
  const shown = visible.trim()
  if (!shown || name.startsWith(shown)) return name
  return `${shown}, ${name}`
}
