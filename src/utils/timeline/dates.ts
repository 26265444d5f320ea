// Local-calendar date helpers shared by the timeline's day dividers and the
// conversation lists. Days are compared as local midnights, never as UTC dates.

/** A Date for an ISO text or milliseconds; null when it does not name a time. */
export function parseDate(value: string | number | Date | null | undefined): Date | null {
  if (value == null || value === '') return null
  const date = value instanceof Date ? new Date(value.getTime()) : new Date(value)
  return Number.isFinite(date.getTime()) ? date : null
}

export function getStartOfLocalDay(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate())
}

function pad(n: number, width: number): string {
  return String(n).padStart(width, '0')
}

/** "2026-03-07" in local time; "" when the value is not a date. */
export function toLocalDateKey(value: string | number | Date | null | undefined): string {
  const date = parseDate(value)
  if (!date) return ''
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1, 2)}-${pad(date.getDate(), 2)}`
}

/** 0 for today, 1 for yesterday, -1 for any other day or no date. */
export function getDayOffsetFromToday(value: string | number | Date | null | undefined, now = new Date()): number {
  const date = parseDate(value)
  if (!date) return -1
  const days = Math.round((getStartOfLocalDay(now).getTime() - getStartOfLocalDay(date).getTime()) / 86_400_000)
  return days === 0 || days === 1 ? days : -1
}

/** Day and month in the locale, with the year only when it is not this year. */
export function formatDayMonth(
  value: string | number | Date | null | undefined,
  locale: string,
  month: 'long' | 'short' = 'long',
  now = new Date(),
): string {
  const date = parseDate(value)
  if (!date) return ''
  const options: Intl.DateTimeFormatOptions = { day: 'numeric', month }
  if (date.getFullYear() !== now.getFullYear()) options.year = 'numeric'
  return new Intl.DateTimeFormat(locale, options).format(date)
}
