// Finding a channel by name: names that contain the query, those that start with
// it first, archived channels after the others.
import type { Channel } from '@/types/channel'

/** 0 for a name that starts with the query, 1 otherwise, plus 2 for an archived channel. */
export function rankChannelMatch(channel: Channel, query: string): number {
  return (channel.name.toLowerCase().startsWith(query) ? 0 : 1) + (channel.is_archived ? 2 : 0)
}

/** The channels whose name contains the query, best matches first; a blank query keeps the list. */
export function searchChannelsByName(channels: readonly Channel[], query: string): Channel[] {
  const q = query.trim().toLowerCase()
  if (q === '') return channels.slice()
  const hits: { channel: Channel; rank: number; index: number }[] = []
  channels.forEach((channel, index) => {
    if (channel.name.toLowerCase().includes(q)) hits.push({ channel, rank: rankChannelMatch(channel, q), index })
  })
  return hits.sort((a, b) => a.rank - b.rank || a.index - b.index).map((h) => h.channel)
}
