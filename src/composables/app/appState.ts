// The app refresh wired to the real stores; one per page, its timestamps start
// when the page loads.
import { ensureFreshToken } from '@/services/session'
import { useAuthStore } from '@/stores/auth'
import { useBoardNotificationsStore } from '@/stores/boardNotifications'
import { useChannelsStore } from '@/stores/channels'
import { useChatStore } from '@/stores/chat'
import { usePresenceStore } from '@/stores/presence'
import { useWorkspacesStore } from '@/stores/workspaces'
import { createAppRefresh, type AppRefreshOptions, type AppRefreshReason } from './appRefresh'

const appRefresh = createAppRefresh({
  signedInTeam() {
    const teamId = useWorkspacesStore().currentId
    return useAuthStore().isLoggedIn && teamId ? teamId : null
  },
  ensureFreshToken: () => ensureFreshToken(),
  syncMissedMessages: () => useChatStore().syncMissedMessages(),
  retryFailedSends: () => useChatStore().retryFailedFiles(),
  reloadChannels: (teamId) => useChannelsStore().loadChannels(teamId, { background: true }),
  reloadPresence: (teamId) => usePresenceStore().load(teamId),
  reloadWorkspaces: () => useWorkspacesStore().load(),
  refreshBoardCount: () => useBoardNotificationsStore().refreshCount(),
  refreshAvatar: () => useAuthStore().refreshAvatar(),
  now: () => Date.now(),
})

export function refreshAppState(reason: AppRefreshReason, options?: AppRefreshOptions): Promise<boolean> {
  return appRefresh.refreshAppState(reason, options)
}

export function isRefreshDue(awayMs: number): boolean {
  return appRefresh.isRefreshDue(awayMs)
}
