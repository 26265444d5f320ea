// What the conversation screen does while it is on screen: which conversation
// it shows (from its properties in a stack, from the address otherwise),
// activation and deactivation, channel switches (a newer switch overtakes an
// older one), jumps to a message, marking read and the read receipts.
import { computed, nextTick, onBeforeUnmount, ref, watch, type Ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { useRoute, useRouter } from 'vue-router'
import { useSnackbar } from '@/composables/snackbar'
import { primeCachedFiles } from '@/data/downloads'
import {
  buildChatPath,
  buildMessageRoute,
  getFirstParam,
  isChatPath,
  isDirectDraftPath,
  isRouteId,
} from '@/utils/navigation/paths'
import { stopAllIndicators } from '@/services/activity'
import { hasBackButtonInterceptors } from '@/services/backButton'
import { isActivelyViewing, onAttentionChange, onBackground, onForeground } from '@/services/lifecycle'
import { isInstalledApp, isNativePlatform, matchesWideLayout } from '@/services/platform'
import { clearChannelNotifications } from '@/services/push'
import { onSocketMessage } from '@/services/socket'
import { playIncomingMessageSound } from '@/services/sounds'
import { useAuthStore } from '@/stores/auth'
import { useChannelsStore } from '@/stores/channels'
import { useChatStore } from '@/stores/chat'
import { useUnreadStore } from '@/stores/unread'
import { useWorkspacesStore } from '@/stores/workspaces'
import type { Message } from '@/types/message'
import { getMessageAttachments } from '@/utils/timeline/files'
import { useKeyboardScrollFollow, type FollowList } from './keyboard'
import { useMessageJump, type JumpList } from './messageJump'
import { useReadReceipts } from './readReceipts'
import { useTeamRoster } from './roster'

export const MEDIA_PRIME_COUNT = 100

export interface ChatScreenProps {
  stacked: boolean
  active: boolean
  channelId: string
  messageId: string
  draftUserId: string
}

export interface ChatScreenList extends JumpList, FollowList {
  restoreRemembered(): boolean
  park(): void
  scrollToBottomIfWasNear(): void
}

export interface ChatScreenEvents {
  close: () => void
  adopt: (channelId: string) => void
  consumeMessage: () => void
  focusComposer: () => void
  closePanels: () => void
}

/** An id from outside the page (address, link, notification) is used only when it is one. */
export const checkedId = (value: unknown): string => {
  const text = getFirstParam(value)
  return isRouteId(text) ? text : ''
}

/** The newest sequence the screen knows for a channel. */
export function latestSeqOf(stored: number | undefined, messages: readonly Message[]): number {
  let newest = 0
  for (let i = messages.length - 1; i >= 0; i--) {
    const seq = messages[i]!.seq
    if (typeof seq === 'number' && Number.isFinite(seq)) {
      newest = seq
      break
    }
  }
  return Math.max(stored ?? 0, newest)
}

/** The URLs the download cache may already hold for the newest messages. */
export function mediaUrlsOf(messages: readonly Message[]): string[] {
  const urls: string[] = []
  for (const m of messages.slice(-MEDIA_PRIME_COUNT)) {
    for (const a of getMessageAttachments(m)) {
      if (a.thumbnail_url) urls.push(a.thumbnail_url)
      urls.push(a.url)
    }
    if (m.voice_url) urls.push(m.voice_url)
  }
  return urls
}

export function useChatScreen(props: ChatScreenProps, list: Ref<ChatScreenList | null>, events: ChatScreenEvents) {
  const route = useRoute()
  const router = useRouter()
  const { t } = useI18n()
  const snackbar = useSnackbar()
  const auth = useAuthStore()
  const chat = useChatStore()
  const channels = useChannelsStore()
  const unread = useUnreadStore()
  const workspaces = useWorkspacesStore()
  const roster = useTeamRoster(() => workspaces.currentId)

  // --- the target -----------------------------------------------------------------

  const targetChannel = computed(() => checkedId(props.stacked ? props.channelId : route.params.channelId))
  const targetMessage = computed(() =>
    checkedId(props.stacked ? (props.active ? props.messageId : '') : route.query.message),
  )
  const targetDraft = computed(() => checkedId(props.stacked ? props.draftUserId : route.params.userId))

  const activeId = computed(() => channels.activeChannelId)
  const onScreen = ref(false)
  const unreadAfterSeq = ref<number | null>(null)
  const unreadUpToSeq = ref<number | null>(null)
  let pendingJump = ''
  let switchCount = 0
  let applyingTarget = false
  let dropSocket: (() => void) | null = null
  let dropAttention: (() => void) | null = null

  // A reply opens its thread over the conversation, so going back returns to it.
  const openReply = (threadRootId: string, messageId: string, channelId: string) =>
    router.push(buildMessageRoute({ channelId, messageId, threadRootId })).catch(() => undefined)
  const jumps = useMessageJump(
    () => activeId.value,
    () => list.value,
    'chat.messageUnavailable',
    openReply,
  )
  const pinnedJumps = useMessageJump(
    () => activeId.value,
    () => list.value,
    'chat.pinnedUnavailable',
    openReply,
  )
  // A pinned message still being looked for is given up once nothing is pinned any more.
  watch(
    () => chat.pinnedIn(activeId.value).length === 0,
    (empty) => empty && pinnedJumps.cancel(),
  )
  const follower = useKeyboardScrollFollow(() => list.value)
  const receipts = useReadReceipts({
    messages: () => chat.messages,
    channelId: () => activeId.value,
    onScreen: () => onScreen.value,
    tag: '[chat]',
  })

  const latestSeq = (id: string) =>
    latestSeqOf(
      unread.latestSeq.get(id),
      chat.channelState(id)?.messages ?? (id === activeId.value ? chat.messages : []),
    )

  // --- pieces ---------------------------------------------------------------------------

  function takeUnreadSnapshot(): void {
    const id = activeId.value
    unreadAfterSeq.value = id ? (unread.lastReadSeq.get(id) ?? 0) : null
    unreadUpToSeq.value = id ? latestSeq(id) : null
  }

  function markRead(): void {
    const id = activeId.value
    if (!auth.isLoggedIn || !id) return
    unread.noteMessage(id, latestSeq(id))
    unread.markChannelRead(id)
    void clearChannelNotifications(id)
    receipts.sweep()
  }

  /**
   * Attention returns when the user is actively viewing again: the window coming
   * back to the front (visible and focused) as well as the first input after a
   * pause. Input alone does not change when a hidden window is shown again.
   */
  function followAttention(): () => void {
    let viewing = isActivelyViewing()
    const follow = () => {
      const now = isActivelyViewing()
      if (now && !viewing && onScreen.value) markRead()
      viewing = now
    }
    const drops = [onAttentionChange(follow), onForeground(follow), onBackground(follow)]
    return () => drops.forEach((drop) => drop())
  }

  function primeMedia(messages: readonly Message[] = chat.messages): void {
    if (!isInstalledApp()) return
    const urls = mediaUrlsOf(messages)
    if (urls.length) void primeCachedFiles(urls)
  }

  function focusPolicy(): void {
    void nextTick(() => {
      if (!matchesWideLayout() || isNativePlatform() || !onScreen.value || hasBackButtonInterceptors()) return
      const focused = document.activeElement
      if (focused instanceof HTMLInputElement || focused instanceof HTMLTextAreaElement) return
      events.focusComposer()
    })
  }

  function syncRoute(): void {
    const id = activeId.value
    if (!onScreen.value || !id || applyingTarget) return
    if (props.stacked) return events.adopt(id)
    const path = route.path
    const chatPath = buildChatPath(id)
    if ((isChatPath(path) || isDirectDraftPath(path)) && path !== chatPath)
      router.replace({ path: chatPath, query: {} }).catch(() => undefined)
  }

  /** After a render: jump, restore the remembered position, or stick to the bottom; never for an overtaken switch. */
  function position(ticket: number, wasLoaded: boolean): void {
    void nextTick(() => {
      if (ticket !== switchCount) return
      if (pendingJump) {
        const id = pendingJump
        pendingJump = ''
        void jumps.jumpTo(id)
        return
      }
      if (wasLoaded && list.value?.restoreRemembered()) return
      list.value?.stickToBottom()
    })
  }

  function closeOverlays(): void {
    jumps.cancel()
    pinnedJumps.cancel()
    events.closePanels()
  }

  // --- channel switches ------------------------------------------------------------------

  watch(activeId, (id, before) => {
    if (!id || id === before) return
    const team = workspaces.currentId
    if (team && !(id in channels.membersByChannel)) void channels.loadMembers(team, id).catch(() => undefined)
    const ticket = ++switchCount
    chat.setViewingChannel(onScreen.value ? id : '')
    syncRoute()
    stopAllIndicators()
    receipts.reset()
    closeOverlays()
    const wasLoaded = chat.hasLoaded(id)
    // A conversation cut down while away opens at its newest messages.
    const trimmed = chat.consumeTrimmed(id)
    const history = wasLoaded ? Promise.resolve() : chat.loadHistory(id).catch(() => undefined)
    void history.then(() => {
      if (ticket !== switchCount) return
      primeMedia()
    })
    void chat.loadPinned(id).catch(() => undefined)
    if (activeId.value === id) takeUnreadSnapshot()
    if (onScreen.value) markRead()
    focusPolicy()
    position(ticket, wasLoaded && !trimmed)
  })

  // --- the route target -----------------------------------------------------------------------

  async function applyTarget(): Promise<void> {
    if (applyingTarget) return
    const channel = targetChannel.value
    const message = targetMessage.value
    if (!message && (!channel || channel === activeId.value)) return
    applyingTarget = true
    try {
      if (message) {
        if (props.stacked) events.consumeMessage()
        else if (channel) router.replace({ path: buildChatPath(channel), query: {} }).catch(() => undefined)
        pendingJump = message
      }
      const team = workspaces.currentId
      if (channel && channel !== activeId.value) {
        // A room the kept list already holds opens at once: waiting for the fresh list
        // would first show the room that was open before (a reload, a link).
        if (team && !channels.ready && !channels.byId(channel)?.is_member)
          await channels.loadChannels(team).catch(() => undefined)
        if (team && !channels.byId(channel)) await channels.ensureDirects(team).catch(() => undefined)
        const found = channels.byId(channel)
        if (team && found?.is_member) {
          channels.clearDirectDraft()
          applyingTarget = false
          channels.switchChannel(team, channel)
          return
        }
        pendingJump = ''
        applyingTarget = false
        syncRoute()
        snackbar.notify(t('chat.channelUnavailable'))
        return
      }
      if (!chat.hasLoaded(activeId.value)) await chat.loadHistory(activeId.value).catch(() => undefined)
      position(switchCount, true)
    } finally {
      applyingTarget = false
    }
  }

  async function openDraft(userId: string): Promise<void> {
    const team = workspaces.currentId
    if (!team) return
    const existing = await channels.findDirect(team, userId)
    if (existing) {
      channels.clearDirectDraft()
      channels.switchChannel(team, existing.id)
      syncRoute()
      return
    }
    await roster.load().catch(() => undefined)
    const person = roster.find(userId)
    if (!person) {
      snackbar.notify(t('dm.personUnavailable'))
      if (props.stacked) events.close()
      else router.replace('/dm').catch(() => undefined)
      return
    }
    channels.startDirectDraft({
      id: person.id,
      display_name: person.display_name,
      avatar_url: person.avatar_url,
      is_active: person.is_active,
    })
  }

  // --- activation --------------------------------------------------------------------------------

  async function activate(): Promise<void> {
    console.info('[chat] ChatView activated', {
      signedIn: auth.isLoggedIn,
      teamId: workspaces.currentId,
      hasToken: !!auth.token,
    })
    if (!auth.isLoggedIn) {
      router.replace('/').catch(() => undefined)
      return
    }
    dropSocket?.()
    dropSocket = onSocketMessage((frame) => {
      if (frame.type !== 'new_message' || !onScreen.value) return
      const m = frame.payload as unknown as Message
      if (!m || typeof m !== 'object' || m.thread_root_id) return
      receipts.sweep()
      primeMedia([m])
      if (m.channel_id === activeId.value && m.sender_id && m.sender_id !== chat.userId) playIncomingMessageSound()
    })
    dropAttention?.()
    dropAttention = followAttention()
    onScreen.value = true
    chat.setViewingChannel(activeId.value)
    follower.start()
    receipts.start()
    const team = workspaces.currentId
    if (team) await channels.restoreOffline(team).catch(() => undefined)
    if (targetDraft.value) await openDraft(targetDraft.value)
    const loadedBefore = !!activeId.value && chat.hasLoaded(activeId.value)
    await applyTarget()
    syncRoute()
    const id = activeId.value
    if (id && chat.hasLoaded(id)) {
      // A message target (a notification, a link) loads the history itself; the
      // service's settings (calls, limits) are still due for a channel loaded now.
      if (!loadedBefore) void chat.loadConfig().catch(() => undefined)
      if (props.stacked && !pendingJump && !chat.consumeTrimmed(id)) list.value?.restoreRemembered()
      void chat.loadPinned(id).catch(() => undefined)
      takeUnreadSnapshot()
      markRead()
      return
    }
    const history = id ? chat.loadHistory(id).catch(() => undefined) : Promise.resolve()
    void workspaces.load().catch(() => undefined)
    await chat.loadConfig().catch(() => undefined)
    if (team) {
      if (!channels.ready) await channels.loadChannels(team).catch(() => undefined)
      if (!activeId.value) await channels.restoreActive(team).catch(() => undefined)
    }
    await history
    const now = activeId.value
    if (now && !chat.hasLoaded(now)) await chat.loadHistory(now).catch(() => undefined)
    void roster.load().catch(() => undefined)
    if (team && now && !(now in channels.membersByChannel)) void channels.loadMembers(team, now).catch(() => undefined)
    if (now) void chat.loadPinned(now).catch(() => undefined)
    primeMedia()
    takeUnreadSnapshot()
    markRead()
  }

  function release(): void {
    dropSocket?.()
    dropSocket = null
    dropAttention?.()
    dropAttention = null
    follower.stop()
    receipts.stop()
    onScreen.value = false
    chat.setViewingChannel('')
  }

  function deactivate(): void {
    pendingJump = ''
    stopAllIndicators()
    closeOverlays()
    release()
    if (props.stacked) list.value?.park()
  }

  onBeforeUnmount(release)

  // The target changes while the screen stays on screen.
  watch([targetChannel, targetMessage], () => {
    if (onScreen.value && (!props.stacked || props.active)) void applyTarget()
  })
  watch(targetDraft, (id) => {
    if (onScreen.value && id) void openDraft(id)
  })

  return {
    activate,
    deactivate,
    focusPolicy,
    onScreen,
    unreadAfterSeq,
    unreadUpToSeq,
    jumps,
    pinnedJumps,
    roster,
    receipts,
  }
}
