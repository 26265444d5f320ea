// The line under a direct conversation's name: online, or when the person was
// last seen, by local calendar day.
import { formatClockTime } from '@/utils/text/format'
import { formatDayMonth, getDayOffsetFromToday } from '@/utils/timeline/dates'

type Translate = (key: string, values?: Record<string, unknown>) => string

export function formatPresenceSubtitle(
  online: boolean,
  lastSeen: string | null | undefined,
  t: Translate,
  locale: string,
  now: Date = new Date(),
): string {
  if (online) return t('presence.online')
  const time = lastSeen ? new Date(lastSeen) : null
  if (!time || Number.isNaN(time.getTime())) return t('presence.offline')
  const offset = getDayOffsetFromToday(time, now)
  if (offset === 0) return t('presence.lastSeenToday', { time: formatClockTime(time.getTime()) })
  if (offset === 1) return t('presence.lastSeenYesterday')
  return t('presence.lastSeenOn', { date: formatDayMonth(time, locale, 'long', now) })
}
