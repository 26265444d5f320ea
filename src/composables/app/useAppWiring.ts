// The root component's connection to the rest of the app: the stores hear the
// socket, the socket follows the session, the lifecycle and the network, and a
// return to the app (or online) refreshes what may be stale.
import { onBeforeUnmount, onMounted, watch } from 'vue'
import { useI18n } from 'vue-i18n'
import { isMessageCacheDisabled, reopenMessageCache } from '@/data/cache/messageCache'
import { flushAccessTimes, runCacheMaintenance } from '@/data/downloads'
import { stopAllIndicators } from '@/services/activity'
import { initDesktopNotifications, setUnreadBadge } from '@/services/desktopNotifications'
import {
  onAttentionChange,
  onBackground,
  onForeground,
  onWake,
  startLifecycle,
  stopLifecycle,
} from '@/services/lifecycle'
import { onNetworkChange } from '@/services/network'
import { isDesktopShell, isNativePlatform } from '@/services/platform'
import { initPush } from '@/services/push'
import {
  cancelBackgroundClose,
  closeSocketNow,
  connectSocket,
  ensureSocketAlive,
  onConnectionStatus,
  scheduleBackgroundClose,
  sendPingNow,
} from '@/services/socket'
import { useActivityStore } from '@/stores/activity'
import { useAuthStore } from '@/stores/auth'
import { useBoardNotificationsStore } from '@/stores/boardNotifications'
import { useBoardsStore } from '@/stores/boards'
import { useCallStore } from '@/stores/call'
import { useChannelsStore } from '@/stores/channels'
import { useChatStore } from '@/stores/chat'
import { usePresenceStore } from '@/stores/presence'
import { useUnreadStore } from '@/stores/unread'
import { useWorkspacesStore } from '@/stores/workspaces'
import { refreshAppState } from './appState'
import { createDebouncedBadge } from './badge'

/** Away time from which a return to the foreground checks that the socket still answers. */
export const RESUME_PROBE_MS = 5000

export function useAppWiring(): void {
  const { t } = useI18n()
  const auth = useAuthStore()
  const workspaces = useWorkspacesStore()
  const chat = useChatStore()
  const channels = useChannelsStore()
  const activity = useActivityStore()
  const presence = usePresenceStore()
  const boardNotifications = useBoardNotificationsStore()
  const call = useCallStore()
  const unread = useUnreadStore()
  const removers: Array<() => unknown> = []
  const desktop = isDesktopShell()

  if (desktop) {
    const badge = createDebouncedBadge(setUnreadBadge)
    watch(() => unread.totalUnread, badge.push, { immediate: true })
    removers.push(badge.cancel)
  }

  // Push runs in the mobile shell while someone is signed in (elsewhere initPush does nothing).
  watch(
    () => auth.isLoggedIn,
    (signedIn) => {
      if (signedIn) void initPush()
    },
    { immediate: true },
  )

  function connectSocketIfReady(): void {
    if (auth.isLoggedIn && workspaces.currentId && auth.token) connectSocket(workspaces.currentId, auth.token)
  }

  function reloadPresence(): void {
    if (auth.isLoggedIn && workspaces.currentId) void presence.load(workspaces.currentId)
  }

  onMounted(() => {
    removers.push(
      chat.subscribe(),
      channels.subscribe(),
      activity.subscribe(),
      presence.subscribe(),
      boardNotifications.subscribe(),
      useBoardsStore().subscribe(() => workspaces.currentId ?? ''),
      useCallStore().subscribe(),
    )

    startLifecycle()
    removers.push(
      stopLifecycle,
      onBackground(({ immediate }) => {
        // The desktop window hides to the tray but stays reachable: keep the socket.
        if (desktop) return
        stopAllIndicators()
        // A call needs its signalling: the socket stays while one runs.
        if (call.phase === 'idle') {
          if (immediate) closeSocketNow()
          else scheduleBackgroundClose()
        }
        if (isNativePlatform()) void flushAccessTimes()
      }),
      onForeground(({ awayMs }) => {
        if (isMessageCacheDisabled()) void reopenMessageCache()
        void runCacheMaintenance()
        if (!desktop) {
          cancelBackgroundClose()
          connectSocketIfReady()
        }
        if (awayMs >= RESUME_PROBE_MS) void ensureSocketAlive()
        void refreshAppState('foreground', { awayMs })
      }),
      onWake((gapMs) => {
        void ensureSocketAlive()
        void refreshAppState('foreground', { awayMs: gapMs })
      }),
      onAttentionChange(() => sendPingNow()),
      onNetworkChange((connected) => {
        if (connected) connectSocketIfReady()
      }),
    )

    let wentOffline = false
    removers.push(
      onConnectionStatus((status) => {
        chat.setConnection(status)
        if (status !== 'online') {
          activity.reset()
          presence.reset()
        }
        if (status === 'offline') wentOffline = true
        if (status !== 'online') return
        const force = wentOffline
        wentOffline = false
        // Presence was emptied while the socket was away. A short flap does not
        // make the lists due, but nobody may stay shown offline for it.
        void refreshAppState('reconnect', { force }).then((reloaded) => {
          if (!reloaded) reloadPresence()
        })
      }),
    )

    removers.push(
      watch(() => [auth.isLoggedIn, workspaces.currentId, auth.token], connectSocketIfReady, { immediate: true }),
      watch(
        () => [auth.isLoggedIn, workspaces.currentId] as const,
        ([signedIn, teamId]) => {
          if (signedIn && teamId) void boardNotifications.refreshCount()
        },
        { immediate: true },
      ),
      watch(
        () => auth.isLoggedIn,
        (signedIn) => {
          if (!signedIn) return
          void auth.refreshAvatar()
          workspaces.load().catch(() => undefined)
          if (desktop) void initDesktopNotifications(t)
        },
        { immediate: true },
      ),
    )
  })

  onBeforeUnmount(() => {
    for (const remove of removers.splice(0).reverse()) {
      try {
        void remove()
      } catch (e) {
        console.warn('[app] teardown failed', e)
      }
    }
  })
}
