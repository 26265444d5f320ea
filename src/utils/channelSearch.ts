// Finding a channel by name: names that contain the query, those that start with
// it first, archived channels after the others.
import type { Channel } from '@/types/channel'

// Each room's name as the search compares it, made once per channel record (records
// are replaced, never changed in place), not once per room on every keystroke.
const searchKeys = new WeakMap<Channel, string>()

function searchKeyOf(channel: Channel): string {
  let key = searchKeys.get(channel)
  if (key === undefined) {
    key = channel.name.toLowerCase()
    searchKeys.set(channel, key)
  }
  return key
}

/** Makes the channels' search keys ahead of the first query (while the page is idle). */
export function prepareChannelSearch(channels: readonly Channel[]): void {
  for (const channel of channels) searchKeyOf(channel)
}

/** 0 for a name that starts with the query, 1 otherwise, plus 2 for an archived channel. */
export function rankChannelMatch(channel: Channel, query: string): number {
  return (searchKeyOf(channel).startsWith(query) ? 0 : 1) + (channel.is_archived ? 2 : 0)
}

/** The channels whose name contains the query, best matches first; a blank query keeps the list. */
export function searchChannelsByName(channels: readonly Channel[], query: string): Channel[] {
  const q = query.trim().toLowerCase()
  if (q === '') return channels.slice()
  const hits: { channel: Channel; rank: number; index: number }[] = []
  channels.forEach((channel, index) => {
    if (searchKeyOf(channel).includes(q)) hits.push({ channel, rank: rankChannelMatch(channel, q), index })
  })
  return hits.sort((a, b) => a.rank - b.rank || a.index - b.index).map((h) => h.channel)
}
