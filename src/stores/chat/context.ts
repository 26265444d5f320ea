// What the chat store's modules need from the rest of the client: the current
// team and user, the channels store's selection and direct drafts. The store
// builds it once from the other stores of its own Pinia instance.
import type { Channel } from '../../types/channel'
import type { ChatState } from './state'

export interface ChatUser {
  id: string
  display_name?: string | null
  avatar_url?: string | null
}

export interface ChatContext {
  teamId(): string
  teamName(): string
  teamRole(): string
  user(): ChatUser | null
  activeChannelId(): string
  isDraftDirect(): boolean
  /** Creates the drafted direct conversation and makes it active; its id, or "" without a team. */
  ensureActiveChannel(): Promise<string>
  channelById(channelId: string): Channel | null
  /** Reloads the channel list in the background (errors are the caller's). */
  reloadChannels(teamId: string): Promise<unknown>
  /** Tells the unread counts a message is gone; whether the channel's count may still include it. */
  noteDeleted(channelId: string, seq?: number): boolean
}

/** The state and context every module of the store works on. */
export interface ChatScope {
  state: ChatState
  ctx: ChatContext
}
