// The conversation engine: one setup store built from the modules of this folder,
// which share one state object. Later concerns (socket dispatch, file sends,
// message actions) add modules here, not stores.
import { defineStore, getActivePinia, type Pinia } from 'pinia'
import { computed, watch } from 'vue'
import { dropCachedChannel, wipeMessageCache } from '../../data/cache/messages'
import type { Message } from '../../types/message'
import { useChannelsStore } from '../channels'
import { useSessionStore } from '../session'
import { useUnreadStore } from '../unread'
import { useWorkspacesStore } from '../workspaces'
import { useConfig } from './config'
import type { ChatContext } from './context'
import { useDeletion } from './deletion'
import { useDispatch } from './dispatch'
import { useFiles } from './files'
import { useHistory } from './history'
import { useLookup } from './lookup'
import { peerStores } from './peers'
import { useReactions } from './reactions'
import { useRetention } from './retention'
import { useSending } from './sending'
import { createChatState, newChannelState, type ChannelChatState, type HistoryGap, type ThreadState } from './state'
import { useSync } from './sync'
import { useThreads } from './threads'
import { useTranslation } from './translation'

export type { ChannelChatState, HistoryGap } from './state'

const EMPTY_LIST: readonly Message[] = Object.freeze([])
const EMPTY_THREADS: ReadonlyMap<string, ThreadState> = Object.freeze(new Map())

/** The other stores, always from the chat store's own Pinia (looked up when used, so the stores may call each other). */
function storeContext(pinia: Pinia | undefined): ChatContext {
  const channels = () => useChannelsStore(pinia)
  const workspaces = () => useWorkspacesStore(pinia)
  return {
    teamId: () => workspaces().currentId,
    teamName: () => workspaces().currentName,
    teamRole: () => workspaces().currentRole,
    user: () => useSessionStore(pinia).user,
    activeChannelId: () => channels().activeChannelId,
    isDraftDirect: () => channels().isDraftDirect,
    ensureActiveChannel: () => channels().ensureActiveChannel(),
    channelById: (id) => channels().byId(id),
    reloadChannels: (teamId) => channels().loadChannels(teamId, { background: true }),
    noteDeleted: (channelId, seq) => useUnreadStore(pinia).noteDeleted(channelId, seq),
  }
}

export const useChatStore = defineStore('chat', () => {
  const state = createChatState()
  const pinia = getActivePinia()
  const ctx = storeContext(pinia)
  const scope = { state, ctx }
  const lookup = useLookup(scope)
  const sending = useSending(scope, lookup)
  const deletion = useDeletion(scope, lookup)
  const history = useHistory(scope, lookup, sending, deletion)
  const threads = useThreads(scope, lookup, deletion)
  const sync = useSync(scope, lookup, history, threads, deletion)
  const config = useConfig(scope)
  const files = useFiles(scope, lookup, sending)
  const reactions = useReactions(scope, lookup)
  const translation = useTranslation(scope, lookup, config.loadConfig)
  const retention = useRetention(scope)
  const dispatch = useDispatch(scope, lookup, peerStores(pinia), {
    sending,
    deletion,
    reactions,
    translation,
    resetMessages: (channelId) => resetMessages(channelId),
  })

  // The channels store tells us when the user lost a channel or rejoined one.
  const channelsStore = useChannelsStore(pinia)
  channelsStore.onChannelDropped((channelId) => dropChannel(channelId))
  channelsStore.onMembershipReloaded((channelId) => resetMessages(channelId))

  // --- the active channel ---------------------------------------------------------

  const active = computed<ChannelChatState | undefined>(() => state.channels.get(ctx.activeChannelId()))

  watch(
    () => ctx.activeChannelId(),
    (id, before) => {
      if (id) lookup.ensureChannel(id)
      retention.switched(before ?? '', id)
      state.replyTo.value = null
    },
    { immediate: true },
  )

  const messages = computed<Message[]>({
    get: () => active.value?.messages ?? (EMPTY_LIST as Message[]),
    set: (list) => {
      const s = active.value
      if (s) s.messages = list
    },
  })
  const threadsOfActive = computed(() => active.value?.threads ?? EMPTY_THREADS)

  const teamName = computed(() => ctx.teamName() || 'Team')
  const isOwner = computed(() => ctx.teamRole() === 'owner')
  const userId = computed(() => ctx.user()?.id ?? '')
  const teamId = computed(() => ctx.teamId())

  const loadingHistory = computed(() => active.value?.loadingHistory ?? false)
  const hasMoreHistory = computed(() => (active.value?.hasMoreHistory ?? true) && !active.value?.offlineFloor)
  const historySettled = computed(() => {
    if (!ctx.activeChannelId()) return true
    const s = active.value
    if (!s) return false
    return s.loaded || (s.hydrated && !s.loadingHistory)
  })
  const historyError = computed(() => active.value?.error ?? null)
  const historyOfflineFloor = computed(() => active.value?.offlineFloor ?? false)
  const historyGap = computed<HistoryGap | null>(() => active.value?.gap ?? null)
  const loadingGap = computed(() => active.value?.loadingGap ?? false)
  const gapError = computed(() => active.value?.gapError ?? null)

  function gapIn(channelId: string = ctx.activeChannelId()): HistoryGap | null {
    return state.channels.get(channelId)?.gap ?? null
  }

  function setViewingChannel(id: string): void {
    state.viewingChannelId.value = id
  }

  function setViewingThread(id: string): void {
    state.viewingThreadId.value = id
    state.threadReplyTo.value = null
  }

  // --- resets ---------------------------------------------------------------------------

  function dropTranslations(s: ChannelChatState): void {
    for (const m of s.messages) state.translationState.delete(m.id)
    for (const thread of s.threads.values()) for (const r of thread.replies) state.translationState.delete(r.id)
  }

  function forgetEchoes(): void {
    for (const timer of state.echoTimers.values()) clearTimeout(timer)
    state.echoTimers.clear()
    state.awaitingEcho.clear()
  }

  /** Without a channel: every channel and the whole message cache. With one: that channel, reloaded when active. */
  function resetMessages(channelId?: string): void {
    if (channelId === undefined) {
      state.channels.clear()
      state.countedReplies.clear()
      state.translationState.clear()
      forgetEchoes()
      retention.forget()
      void wipeMessageCache()
      return
    }
    const s = state.channels.get(channelId)
    if (s) dropTranslations(s)
    state.channels.set(channelId, newChannelState())
    state.countedReplies.delete(channelId)
    void dropCachedChannel(channelId)
    if (channelId === ctx.activeChannelId()) history.loadHistory(channelId).catch(() => {})
  }

  function dropChannel(channelId: string): void {
    const s = state.channels.get(channelId)
    if (s) dropTranslations(s)
    state.channels.delete(channelId)
    state.countedReplies.delete(channelId)
    retention.forget(channelId)
    void dropCachedChannel(channelId)
  }

  /** Team switch and sign-out: everything goes, the message cache of every team included. */
  function reset(): void {
    for (const controller of state.uploadControllers.values()) controller.abort()
    state.uploadControllers.clear()
    for (const key of Object.keys(state.uploadProgress)) delete state.uploadProgress[key]
    for (const key of Object.keys(state.uploadItemProgress)) delete state.uploadItemProgress[key]
    for (const key of Object.keys(state.failedFiles)) delete state.failedFiles[key]
    for (const key of Object.keys(state.failedAlbums)) delete state.failedAlbums[key]
    state.seenMessageIds.clear()
    state.deletedIds.clear()
    resetMessages()
  }

  return {
    // state
    connection: state.connection,
    replyTo: state.replyTo,
    threadReplyTo: state.threadReplyTo,
    viewingChannelId: state.viewingChannelId,
    viewingThreadId: state.viewingThreadId,
    uploadProgress: state.uploadProgress,
    uploadItemProgress: state.uploadItemProgress,
    translationState: state.translationState,
    // getters
    messages,
    threads: threadsOfActive,
    teamName,
    isOwner,
    userId,
    teamId,
    loadingHistory,
    hasMoreHistory,
    historySettled,
    historyError,
    historyOfflineFloor,
    historyGap,
    loadingGap,
    gapError,
    // lookups
    findMessage: lookup.findMessage,
    channelIdFor: lookup.channelIdFor,
    threadFor: lookup.threadFor,
    hasLoaded: lookup.hasLoaded,
    gapIn,
    /** The state of one channel, if it has one (screens and tests read it). */
    channelState: (channelId: string) => state.channels.get(channelId),
    consumeTrimmed: retention.consumeTrimmed,
    // sending
    setConnection: sending.setConnection,
    setViewingChannel,
    setViewingThread,
    sendText: sending.sendText,
    sendThreadReply: sending.sendThreadReply,
    retry: sending.retry,
    markFailed: sending.markFailed,
    discardLocal: sending.discardLocal,
    receiveMessage: sending.receiveMessage,
    sendAwaitingEcho: sending.sendAwaitingEcho,
    // history
    hydrateChannel: history.hydrateChannel,
    loadHistory: history.loadHistory,
    prependHistory: history.prependHistory,
    mergeMessages: history.mergeMessages,
    revealMessage: history.revealMessage,
    loadGap: history.loadGap,
    syncMissedMessages: sync.syncMissedMessages,
    loadThread: threads.loadThread,
    loadMoreThreadReplies: threads.loadMoreThreadReplies,
    // socket dispatch
    subscribe: dispatch.subscribe,
    handleFrame: dispatch.handleFrame,
    applyReadReceipt: dispatch.applyReadReceipt,
    applyLinkPreview: dispatch.applyLinkPreview,
    applyCallUpdate: dispatch.applyCallUpdate,
    // configuration
    config: config.config,
    loadConfig: config.loadConfig,
    // files, albums and voice notes
    failedFiles: state.failedFiles,
    failedAlbums: state.failedAlbums,
    addPendingFile: files.addPendingFile,
    addPendingAlbum: files.addPendingAlbum,
    addPendingVoice: files.addPendingVoice,
    uploadPrepared: files.uploadPrepared,
    sendFile: files.sendFile,
    sendAlbum: files.sendAlbum,
    cancelUpload: files.cancelUpload,
    hasFailedFile: files.hasFailedFile,
    retryFile: files.retryFile,
    retryFailedFiles: files.retryFailedFiles,
    // reactions and pins
    myReaction: reactions.myReaction,
    setReaction: reactions.setReaction,
    applyReactionsUpdate: reactions.applyReactionsUpdate,
    setPinned: reactions.setPinned,
    pinnedIn: reactions.pinnedIn,
    loadPinned: reactions.loadPinned,
    applyPinned: reactions.applyPinned,
    // deletion
    applyDeleted: deletion.applyDeleted,
    deleteMessage: deletion.deleteMessage,
    refreshChannelsAfterDelete: deletion.refreshChannelsAfterDelete,
    // translation and transcription
    requestTranslation: translation.requestTranslation,
    requestTranscript: translation.requestTranscript,
    toggleTranslation: translation.toggleTranslation,
    applyTranslationReady: translation.applyTranslationReady,
    applyTranscriptReady: translation.applyTranscriptReady,
    // resets
    resetMessages,
    dropChannel,
    reset,
  }
})
