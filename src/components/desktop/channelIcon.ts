// The icon of a channel in the pickers: announcements, the team's default room,
// and every other room.
import type { Component } from 'vue'
import { Hash, House, Megaphone } from 'lucide-vue-next'
import type { Channel } from '@/types/channel'

export function channelIcon(channel: Pick<Channel, 'kind' | 'is_default'>): Component {
  if (channel.kind === 'announcement') return Megaphone
  if (channel.is_default) return House
  return Hash
}
