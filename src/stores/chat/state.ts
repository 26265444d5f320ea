// The one state object of the chat store. Each concern of the store (sending,
// history, sync, threads, deletion, and later dispatch, files and actions) is a
// module that receives this object and the store's context; none keeps state of
// its own.
import { reactive, ref, shallowRef } from 'vue'
import type { ChannelCacheState } from '../../data/cache/messages'
import { defaultClientConfig, type ClientConfig } from '../../types/config'
import type { ConnectionStatus, SocketMessage } from '../../services/socketTypes'
import type { Message } from '../../types/message'
import { SparseMap, sparseRecord } from './sparse'
import type { FailedAlbumSend, FailedFileSend, TranslationState } from './records'

/** Messages with a seq strictly between the two are missing from the loaded list. */
export interface HistoryGap {
  afterSeq: number
  beforeSeq: number
}

export interface ThreadState {
  root?: Message
  replies: Message[]
  loading: boolean
  loaded: boolean
  hasMore: boolean
}

export interface ChannelChatState {
  messages: Message[]
  threads: Map<string, ThreadState>
  pinned: Message[]
  lastSeq: number
  hasMoreHistory: boolean
  loadingHistory: boolean
  loaded: boolean
  hydrated: boolean
  error: string | null
  offlineFloor: boolean
  gap: HistoryGap | null
  loadingGap: boolean
  gapError: string | null
  diskFloor: number | null
  cachedState: ChannelCacheState | null
  /** Cut down to its newest page since its screen last asked (a scroll position kept for it no longer holds). */
  trimmed: boolean
}

export function newChannelState(): ChannelChatState {
  return {
    messages: [],
    threads: new Map(),
    pinned: [],
    lastSeq: 0,
    hasMoreHistory: true,
    loadingHistory: false,
    loaded: false,
    hydrated: false,
    error: null,
    offlineFloor: false,
    gap: null,
    loadingGap: false,
    gapError: null,
    diskFloor: null,
    cachedState: null,
    trimmed: false,
  }
}

export function newThreadState(): ThreadState {
  return { replies: [], loading: false, loaded: false, hasMore: true }
}

export function createChatState() {
  return {
    /** Per channel, in the order the states were created. */
    channels: reactive(new Map<string, ChannelChatState>()),
    /** Per channel, the thread reply ids already counted into their root's `reply_count` (not reactive). */
    countedReplies: new Map<string, Set<string>>(),
    /**
     * Roots whose count this client raised, with the last reply time the service
     * had given them and the one written here since (not reactive). A root whose
     * time is no longer the one written here was rendered by the service again.
     */
    raisedRoots: new WeakMap<Message, { served: string | null; written: string | null }>(),
    /** Per message id, its translation state (filled by the translation module). Every row asks; few have one. */
    translationState: new SparseMap<TranslationState>(),
    /** Percent of the running upload, by temporary id (filled by the file module). Every row asks; few have one. */
    uploadProgress: sparseRecord<number>(),
    /** Per-item percents of a running album upload, by temporary id. */
    uploadItemProgress: sparseRecord<number[]>(),
    /** The abort controller of each running upload, by temporary id (not reactive). */
    uploadControllers: new Map<string, AbortController>(),
    /** File and album sends that failed on the network, kept for a retry. */
    failedFiles: reactive<Record<string, FailedFileSend>>({}),
    failedAlbums: reactive<Record<string, FailedAlbumSend>>({}),
    /** The service's limits and feature switches. */
    config: shallowRef<ClientConfig>(defaultClientConfig()),
    /** Ids of `new_message` frames already handled, oldest first (not reactive; bounded). */
    seenMessageIds: new Set<string>(),
    /** Ids of messages already deleted here, oldest first (not reactive; bounded): the reply and the frame each apply one. */
    deletedIds: new Set<string>(),
    /** "<message id>:<actor id>" -> time of the last reaction notice; survives resets (not reactive). */
    reactionNotices: new Map<string, number>(),
    connection: ref<ConnectionStatus>('offline'),
    replyTo: ref<Message | null>(null),
    threadReplyTo: ref<Message | null>(null),
    viewingChannelId: ref(''),
    viewingThreadId: ref(''),
    /**
     * Sent frames whose echo has not come, by temporary id (not reactive), and
     * whether the socket took the frame (else it waits in the send queue).
     */
    awaitingEcho: new Map<string, { frame: SocketMessage; handed: boolean }>(),
    /** The echo time-out of each awaited id, armed only while the socket is online. */
    echoTimers: new Map<string, ReturnType<typeof setTimeout>>(),
    /** The running missed-message sync, shared by every caller. */
    runningSync: null as Promise<void> | null,
  }
}

export type ChatState = ReturnType<typeof createChatState>
