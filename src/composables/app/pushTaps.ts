// A tapped push notification: its team first, then the call it rings for or the
// screen it names. The ids come from outside the page and are checked first.
import type { RouteLocationRaw } from 'vue-router'
import { pushId, routeForPushData } from '@/services/push'
import type { PushNotificationData } from '@/services/pushRuntime'
import { useAuthStore } from '@/stores/auth'
import { useCallStore } from '@/stores/call'
import { useWorkspacesStore } from '@/stores/workspaces'

export async function openPushTarget(
  data: PushNotificationData,
  navigate: (location: RouteLocationRaw) => void,
): Promise<void> {
  const workspaces = useWorkspacesStore()
  const team = pushId(data, 'team_id')
  if (team && team !== workspaces.currentId) {
    if (workspaces.list.length === 0) await workspaces.load().catch(() => undefined)
    workspaces.switchTo(team)
  }
  if (data.type === 'call_incoming') {
    await useCallStore().reconcile()
    return
  }
  navigate(routeForPushData(data, useAuthStore().canManageMembers))
}
