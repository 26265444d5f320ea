// The conversations of the current team (placeholder until the team stores land).
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { getTeamChannels, postTeamDm } from '../api/channels'
import type { Channel } from '../types/channel'
import type { Person } from '../types/person'
import { useWorkspacesStore } from './workspaces'

export const useChannelsStore = defineStore('channels', () => {
  const channels = ref<Channel[]>([])
  const activeChannelId = ref('')
  const draftPeer = ref<Person | null>(null)
  const isDraftDirect = computed(() => draftPeer.value !== null)

  function byId(id: string): Channel | null {
    return channels.value.find((c) => c.id === id) ?? null
  }

  async function loadChannels(teamId: string, _options: { background?: boolean } = {}): Promise<void> {
    const reply = await getTeamChannels(teamId)
    channels.value = reply?.channels ?? []
  }

  async function ensureActiveChannel(): Promise<string> {
    const peer = draftPeer.value
    if (!peer) return activeChannelId.value
    const teamId = useWorkspacesStore().currentId
    if (!teamId) return ''
    const reply = await postTeamDm(teamId, peer.id)
    const channel = reply!.channel
    channels.value = [...channels.value.filter((c) => c.id !== channel.id), channel]
    draftPeer.value = null
    activeChannelId.value = channel.id
    return channel.id
  }

  return { channels, activeChannelId, draftPeer, isDraftDirect, byId, loadChannels, ensureActiveChannel }
})
