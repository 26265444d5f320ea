// Orders of the channel lists. Pure functions over channel records, so the lists'
// rules are tested without a store.
import type { Channel } from '@/types/channel'

/** One collator for every name comparison: Intl.Collator is far cheaper per call than localeCompare. */
const collator = new Intl.Collator()

export type NameOrder = (a: string, b: string) => number

export function compareNames(a: string, b: string): number {
  return collator.compare(a, b)
}

/**
 * The collator's order of a set of names as a lookup: each name gets its rank, and
 * names the collator holds equal share one. Sorting by rank gives the collator's
 * order with number comparisons, which matters when a long list is sorted again
 * on every new message while its names stay the same.
 */
export function rankNames(names: Iterable<string>): NameOrder {
  const sorted = [...new Set(names)].sort(collator.compare)
  const rank = new Map<string, number>()
  sorted.forEach((name, i) =>
    rank.set(name, i > 0 && collator.compare(sorted[i - 1], name) === 0 ? rank.get(sorted[i - 1])! : i),
  )
  return (a, b) => (rank.get(a) ?? 0) - (rank.get(b) ?? 0)
}

/** Rooms for switching: the default room first, then announcement channels, then by name. */
export function compareRooms(a: Channel, b: Channel, byName: NameOrder = compareNames): number {
  if (a.is_default !== b.is_default) return a.is_default ? -1 : 1
  const aNews = a.kind === 'announcement'
  const bNews = b.kind === 'announcement'
  if (aNews !== bNews) return aNews ? -1 : 1
  return byName(a.name, b.name)
}

/**
 * Pinned channels: by the user's position when both have one, a positioned one
 * before one without, otherwise the most recently pinned first.
 */
export function comparePinned(a: Channel, b: Channel): number {
  const ap = a.pin_position
  const bp = b.pin_position
  if (ap !== null && bp !== null) return ap - bp
  if (ap !== null) return -1
  if (bp !== null) return 1
  return compareTimesDesc(a.pinned_at, b.pinned_at)
}

/** Newest last message first; a conversation without one sorts last. */
export function compareRecency(a: Channel, b: Channel): number {
  return compareTimesDesc(a.last_message?.created_at, b.last_message?.created_at)
}

/** Descending by ISO time; a missing time sorts after every present one. */
function compareTimesDesc(a: string | null | undefined, b: string | null | undefined): number {
  if (a && b) return compareTimes(b, a)
  if (a) return -1
  if (b) return 1
  return 0
}

/**
 * Ascending by ISO time. Texts of one shape compare as text (the common case, and
 * cheap); texts of different shapes (with and without milliseconds) are parsed.
 */
export function compareTimes(a: string, b: string): number {
  if (a.length === b.length) return a < b ? -1 : a > b ? 1 : 0
  const d = Date.parse(a) - Date.parse(b)
  return Number.isNaN(d) ? 0 : d
}

/** Directs for the list: pinned ones first in pin order, then by recency. */
export function compareDirects(a: Channel, b: Channel): number {
  const aPinned = a.pinned_at !== null
  const bPinned = b.pinned_at !== null
  if (aPinned !== bPinned) return aPinned ? -1 : 1
  return aPinned ? comparePinned(a, b) : compareRecency(a, b)
}

/** The ids with `id` moved one place up (-1) or down (+1); null when either place is outside the list. */
export function movePinnedChannel(ids: readonly string[], id: string, delta: -1 | 1): string[] | null {
  const from = ids.indexOf(id)
  const to = from + delta
  if (from < 0 || to < 0 || to >= ids.length) return null
  const next = ids.slice()
  next[from] = next[to]
  next[to] = id
  return next
}
