// Opening a direct conversation from a list: any draft with someone else ends.
import { useRouter } from 'vue-router'
import { buildChatPath } from '@/utils/navigation/paths'
import { useChannelsStore } from '@/stores/channels'
import { useWorkspacesStore } from '@/stores/workspaces'

export function useDirectListOpen() {
  const router = useRouter()
  const channels = useChannelsStore()
  const workspaces = useWorkspacesStore()

  function open(channelId: string): void {
    channels.clearDirectDraft()
    if (workspaces.currentId) channels.switchChannel(workspaces.currentId, channelId)
    router.push(buildChatPath(channelId)).catch(() => undefined)
  }

  return { open }
}
