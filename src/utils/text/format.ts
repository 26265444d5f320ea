// Plain formatters shared by bubbles, lists and previews. They are the same in
// every interface language except the name list, which follows the locale.

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n)
}

/** "h:mm AM" / "h:mm PM" in local time; empty for a time that does not parse. */
export function formatClockTime(time: string | number | null | undefined): string {
  if (time === null || time === undefined || time === '') return ''
  const date = new Date(time)
  if (Number.isNaN(date.getTime())) return ''
  const hours = date.getHours()
  return `${hours % 12 === 0 ? 12 : hours % 12}:${pad2(date.getMinutes())} ${hours < 12 ? 'AM' : 'PM'}`
}

/** "m:ss", floored, never negative; minutes are not folded into hours. */
export function formatDuration(seconds: number | null | undefined): string {
  const total = Number.isFinite(seconds) && (seconds as number) > 0 ? Math.floor(seconds as number) : 0
  return `${Math.floor(total / 60)}:${pad2(total % 60)}`
}

const KIB = 1024
const MIB = 1024 * 1024

/** "1023 B", "1.0 KB", "5120.0 MB" (no unit above MB); empty without a size. */
export function formatFileSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes)) return ''
  if (bytes < KIB) return `${bytes} B`
  if (bytes < MIB) return `${(bytes / KIB).toFixed(1)} KB`
  return `${(bytes / MIB).toFixed(1)} MB`
}

/** The first characters of the first two words, upper-cased; "?" for a blank name. */
export function getInitials(name: string | null | undefined): string {
  const words = (name ?? '').split(/\s+/).filter((w) => w !== '')
  const initials = words
    .slice(0, 2)
    .map((w) => String.fromCodePoint(w.codePointAt(0)!))
    .join('')
    .toUpperCase()
  return initials === '' ? '?' : initials
}

// English lists read "A, B and C" here, as the rest of the interface writes them.
const LIST_LOCALES: Record<string, string> = { en: 'en-GB' }

// One formatter per locale: making one is far slower than using it, and a board
// names the assignees of every tile.
const listFormats = new Map<string, Intl.ListFormat | null>()

/** The names joined as the locale writes a list ("A, B and C"). */
export function formatNameList(names: readonly string[], locale: string): string {
  let format = listFormats.get(locale)
  if (format === undefined) {
    try {
      format = new Intl.ListFormat(LIST_LOCALES[locale] ?? locale, { style: 'long', type: 'conjunction' })
    } catch {
      format = null
    }
    listFormats.set(locale, format)
  }
  return format ? format.format(names) : names.join(', ')
}
