// Clearing a conversation's whole history: only the team's owner may, and only
// in a conversation they belong to. The target is the active conversation (the
// last one restored when none was opened since start-up), and the screens name
// it before anything is deleted.
import { computed } from 'vue'
import { deleteChannelMessages } from '@/api/messages'
import type { Channel } from '@/types/channel'
import { useChannelsStore } from '@/stores/channels'
import { useChatStore } from '@/stores/chat'
import { useWorkspacesStore } from '@/stores/workspaces'

export function channelLabel(channel: Pick<Channel, 'name' | 'peer'>): string {
  return channel.name || channel.peer?.display_name || ''
}

export function useClearHistory() {
  const channels = useChannelsStore()
  const chat = useChatStore()
  const workspaces = useWorkspacesStore()

  const isOwner = computed(() => workspaces.currentRole === 'owner')
  const target = computed(() => {
    const channel = channels.active
    return channel && channel.is_member ? channel : null
  })
  const targetName = computed(() => (target.value ? channelLabel(target.value) : ''))
  const canClear = computed(() => isOwner.value && target.value !== null)

  /** Loads the channels when needed and restores the last active one (owners only). */
  async function prepare(options: { force?: boolean } = {}): Promise<void> {
    const teamId = workspaces.currentId
    if (!isOwner.value || !teamId) return
    if (options.force || !channels.ready) await channels.loadChannels(teamId).catch(() => undefined)
    if (!channels.activeChannelId) await channels.restoreActive(teamId)
  }

  /** Clears the target's history; false when there is nothing the user may clear. */
  async function clear(): Promise<boolean> {
    const teamId = workspaces.currentId
    const channel = target.value
    if (!canClear.value || !teamId || !channel) return false
    await deleteChannelMessages(teamId, channel.id)
    chat.resetMessages(channel.id)
    return true
  }

  return { canClear, targetName, prepare, clear }
}
