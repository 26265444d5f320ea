// The root component's side of navigation: page-transition names, notification
// clicks, the back button's fallback, and moving open overlays between the phone
// stacks and the desktop's routed pages when the layout changes.
import { nextTick, onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { useRoute, useRouter, type RouteLocationRaw } from 'vue-router'
import { useSnackbar } from '@/composables/snackbar'
import { createDoubleBackToExit } from '@/composables/navigation/backButton'
import { applyStackRequest, createStackAdapters } from '@/composables/navigation/stacks'
import { listenBackButton, minimizeOnAndroid } from '@/services/backButton'
import { CHAT_ROUTE, findTabRoot, getParentRoute, getRoutePattern, getTransitionDirection, isTabRoot } from '@/utils/navigation/graph'
import { buildChatPath, buildNotificationRoute, buildThreadPath, isRouteId } from '@/utils/navigation/paths'
import type { MessageNotice, NotificationTarget } from '@/services/desktopNotifications'
import { setNotificationClickHandler } from '@/services/desktopNotifications'
import { setPushTapHandler } from '@/services/push'
import { useChannelsStore } from '@/stores/channels'
import { getChatReturnPath, rememberChatReturnPath } from '@/stores/chatStack'
import { useWorkspacesStore } from '@/stores/workspaces'
import { openPushTarget } from './pushTaps'
import { beginRouteTransition, endRouteTransition } from './routeTransition'

export type TransitionName = '' | 'nav-forward' | 'nav-back'

export function useRouteWiring(desktopActive: Readonly<Ref<boolean>>) {
  const router = useRouter()
  const route = useRoute()
  const { t } = useI18n()
  const snackbar = useSnackbar()
  const channels = useChannelsStore()
  const workspaces = useWorkspacesStore()
  const transitionName = ref<TransitionName>('')
  const removers: Array<() => unknown> = []

  removers.push(
    router.beforeEach((to, from) => {
      const target = getRoutePattern(to)
      const source = getRoutePattern(from)
      const direction = getTransitionDirection(target, source)
      transitionName.value =
        direction === 'none' || desktopActive.value ? '' : direction === 'forward' ? 'nav-forward' : 'nav-back'
      if (direction !== 'none') beginRouteTransition()
      if (target === CHAT_ROUTE && isTabRoot(source)) rememberChatReturnPath(from.path)
      return true
    }),
    endRouteTransition,
  )

  function switchActiveChannel(channelId: string): void {
    if (workspaces.currentId && channelId) channels.switchChannel(workspaces.currentId, channelId)
  }

  function pushUnlessCurrent(location: RouteLocationRaw, comparePath = false): void {
    const next = router.resolve(location)
    const current = router.currentRoute.value
    if (comparePath ? next.path === current.path : next.fullPath === current.fullPath) return
    router.push(location).catch(() => undefined)
  }

  // The target comes back from outside the page: its ids are checked before
  // they become a path (buildNotificationRoute refuses anything else).
  async function openNotificationTarget(target: NotificationTarget): Promise<void> {
    const location = buildNotificationRoute(target)
    if (!location) return
    if (!target.threadRootId) {
      switchActiveChannel(target.channelId)
      // The conversation on screen answers the switch by writing the channel's
      // address; the message's address goes after it, so that one is kept.
      await nextTick()
    }
    pushUnlessCurrent(location)
  }
  setNotificationClickHandler((target) => void openNotificationTarget(target))
  setPushTapHandler((data) => void openPushTarget(data, pushUnlessCurrent))

  function openMessageAlertTarget(payload: MessageNotice): void {
    const root = payload.threadRootId ?? ''
    if (root) {
      if (!isRouteId(root) || (payload.channelId && !isRouteId(payload.channelId))) return
      pushUnlessCurrent({ path: buildThreadPath(root), query: { channel: payload.channelId } }, true)
      return
    }
    if (!isRouteId(payload.channelId)) return
    switchActiveChannel(payload.channelId)
    pushUnlessCurrent(buildChatPath(payload.channelId), true)
  }

  const doubleBack = createDoubleBackToExit({
    onPrompt: () => snackbar.notify(t('pressBackAgain')),
    onExit: () => void minimizeOnAndroid().catch((e: unknown) => console.warn('[backButton] could not leave', e)),
  })

  function resolveBackTarget(parent: string, pattern: string): string {
    if (parent === CHAT_ROUTE) return buildChatPath(channels.activeChannelId || undefined)
    if (pattern === CHAT_ROUTE && parent === '/home') return getChatReturnPath(channels.active?.kind === 'direct')
    return parent
  }

  function handleBackFallback(): void {
    const pattern = getRoutePattern(route)
    const parent = getParentRoute(pattern)
    if (parent) router.replace(resolveBackTarget(parent, pattern)).catch(() => undefined)
    else doubleBack()
  }

  function onLayoutChange(active: boolean, wasActive: boolean | undefined): void {
    const stacks = createStackAdapters()
    if (active) {
      // An open overlay becomes the routed page of the desktop layout.
      for (const stack of stacks) {
        const current = stack.currentRoute()
        if (!current) continue
        router.push(current).catch(() => undefined)
        stack.closeAll()
      }
      return
    }
    if (!wasActive) return
    const pattern = getRoutePattern(route)
    const stack = stacks.find((s) => s.routes.includes(pattern))
    if (!stack) return
    const request = { path: pattern, params: { ...route.params }, query: { ...route.query } }
    // The stack opens once the address is on its tab: any completed navigation closes open stacks.
    router
      .replace(stack.requiredTab(pattern) ?? findTabRoot(pattern))
      .then(() => applyStackRequest(stacks, stack, request))
      .catch(() => undefined)
  }

  function preventFileDropNavigation(e: DragEvent): void {
    if (e.defaultPrevented) return
    if (e.dataTransfer && Array.from(e.dataTransfer.types).includes('Files')) e.preventDefault()
  }

  onMounted(() => {
    document.addEventListener('dragover', preventFileDropNavigation)
    document.addEventListener('drop', preventFileDropNavigation)
    removers.push(() => {
      document.removeEventListener('dragover', preventFileDropNavigation)
      document.removeEventListener('drop', preventFileDropNavigation)
    })
    removers.push(watch(desktopActive, onLayoutChange, { immediate: true }), listenBackButton(handleBackFallback))
  })

  onBeforeUnmount(() => {
    for (const remove of removers.splice(0).reverse()) void remove()
  })

  return { transitionName, openMessageAlertTarget, openNotificationTarget }
}
