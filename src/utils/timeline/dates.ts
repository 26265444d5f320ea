// Local-calendar date helpers shared by the timeline's day dividers and the
// conversation lists. Days are compared as local midnights, never as UTC dates.
import { formatClockTime } from '@/utils/text/format'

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
  return dayMonthFormat(locale, month, date.getFullYear() !== now.getFullYear()).format(date)
}

// A formatter costs far more to make than to use, and a list formats a date per row.
const dayMonthFormats = new Map<string, Intl.DateTimeFormat>()

function dayMonthFormat(locale: string, month: 'long' | 'short', withYear: boolean): Intl.DateTimeFormat {
  const key = `${locale}|${month}|${withYear}`
  let format = dayMonthFormats.get(key)
  if (!format) {
    const options: Intl.DateTimeFormatOptions = { day: 'numeric', month }
    if (withYear) options.year = 'numeric'
    format = new Intl.DateTimeFormat(locale, options)
    dayMonthFormats.set(key, format)
  }
  return format
}

/**
 * The time of a list row: the clock time today, "Yesterday" yesterday, else the
 * day and short month (with the year when it is not this year).
 */
export function formatRelativeTime(
  value: string | number | Date | null | undefined,
  locale: string,
  t: (key: string) => string,
  now = new Date(),
): string {
  const date = parseDate(value)
  if (!date) return ''
  const offset = getDayOffsetFromToday(date, now)
  if (offset === 0) return formatClockTime(date.getTime())
  if (offset === 1) return t('chat.yesterday')
  return formatDayMonth(date, locale, 'short', now)
}

const DAYS_IN_MONTH = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]

/** The decimal digit at `i`, else NaN (which then fails every range check). */
function digitAt(text: string, i: number): number {
  const d = text.charCodeAt(i) - 48
  return d >= 0 && d <= 9 ? d : NaN
}

function twoDigits(text: string, i: number): number {
  return digitAt(text, i) * 10 + digitAt(text, i + 1)
}

/**
 * `Date.parse` of a time. The service writes UTC times as "2026-03-07T09:15:00.123Z"
 * (and the client its own the same way); those are read here directly, since the
 * timeline reads the time of every message it shows and the engine's general
 * parser costs more than the rest of a row. Every other form, and a day the month
 * does not have, is left to `Date.parse`.
 */
export function parseTimeMs(text: string): number {
  const n = text.length
  if (
    (n === 24 ? text.charCodeAt(19) === 46 : n === 20) && // "." before the milliseconds
    text.charCodeAt(n - 1) === 90 && // "Z"
    text.charCodeAt(4) === 45 &&
    text.charCodeAt(7) === 45 &&
    text.charCodeAt(10) === 84 && // "T"
    text.charCodeAt(13) === 58 &&
    text.charCodeAt(16) === 58
  ) {
    const year = twoDigits(text, 0) * 100 + twoDigits(text, 2)
    const month = twoDigits(text, 5)
    const day = twoDigits(text, 8)
    const hour = twoDigits(text, 11)
    const minute = twoDigits(text, 14)
    const second = twoDigits(text, 17)
    const milli = n === 24 ? twoDigits(text, 20) * 10 + digitAt(text, 22) : 0
    const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0)
    if (
      year >= 1000 &&
      month >= 1 &&
      month <= 12 &&
      day >= 1 &&
      day <= (month === 2 && !leap ? 28 : DAYS_IN_MONTH[month - 1]!) &&
      hour <= 23 &&
      minute <= 59 &&
      second <= 59 &&
      milli >= 0
    ) {
      return Date.UTC(year, month - 1, day, hour, minute, second, milli)
    }
  }
  return Date.parse(text)
}
