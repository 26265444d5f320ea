// The page's wall clock for texts that depend on it ("4:08 PM" today, "Yesterday"
// after midnight). One timer for the whole page, running while something shows
// such a text; it wakes at every minute boundary, so a late wake-up after a
// suspend or a changed system clock is caught up within a minute.
import { computed, getCurrentScope, onScopeDispose, shallowRef, type ComputedRef, type ShallowRef } from 'vue'
import { getStartOfLocalDay } from '@/utils/timeline/dates'

const MINUTE_MS = 60_000

const now = shallowRef(Date.now())
/** Local midnight of the current day; changes once a day, so day texts recompute once a day. */
const today = computed(() => getStartOfLocalDay(new Date(now.value)).getTime())
let users = 0
let timer: ReturnType<typeof setTimeout> | null = null

function schedule(): void {
  timer = setTimeout(
    () => {
      now.value = Date.now()
      schedule()
    },
    MINUTE_MS - (Date.now() % MINUTE_MS),
  )
}

export interface Clock {
  /** Milliseconds, refreshed at each minute boundary. */
  now: Readonly<ShallowRef<number>>
  /** The start of today as a Date, for the `now` argument of the date formatters. */
  today: ComputedRef<Date>
}

export function useClock(): Clock {
  if (getCurrentScope()) {
    if (users++ === 0) {
      now.value = Date.now()
      schedule()
    }
    onScopeDispose(() => {
      if (--users > 0 || timer === null) return
      clearTimeout(timer)
      timer = null
    })
  }
  return { now, today: computed(() => new Date(today.value)) }
}
