// The other stores the chat store's socket dispatch talks to, looked up from the
// chat store's own Pinia when used (so the stores may call each other).
import type { Pinia } from 'pinia'
import type { Call } from '../../types/call'
import type { Message } from '../../types/message'
import type { TeamMember, TeamRole } from '../../types/team'
import { useChannelsStore } from '../channels'
import { useMembersStore } from '../members'
import { useSessionStore } from '../session'
import { useUnreadStore } from '../unread'
import { useWorkspacesStore } from '../workspaces'

export interface ChatPeers {
  noteMessage(channelId: string, seq: number): void
  noteMention(channelId: string): void
  markChannelRead(channelId: string): void
  noteLastMessage(channelId: string, message: Message): void
  noteLastMessageRead(channelId: string, messageId: string, readerId: string): void
  noteCallUpdate(channelId: string, call: Call): void
  markPeerRemoved(userId: string): void
  setPeerAvatar(userId: string, url: string | null): void
  leaveTeam(teamId: string): Promise<void>
  setCurrentRole(role: TeamRole): void
  member(userId: string): TeamMember | null
  removeMember(userId: string): void
  setMemberRole(userId: string, role: TeamRole): void
  setMemberAvatar(userId: string, url: string | null): void
  /** The signed-in user's own avatar changed. */
  setOwnAvatar(url: string | null): void
}

export function peerStores(pinia: Pinia | undefined): ChatPeers {
  const unread = () => useUnreadStore(pinia)
  const channels = () => useChannelsStore(pinia)
  const members = () => useMembersStore(pinia)
  const workspaces = () => useWorkspacesStore(pinia)
  return {
    noteMessage: (c, seq) => unread().noteMessage(c, seq),
    noteMention: (c) => unread().noteMention(c),
    markChannelRead: (c) => unread().markChannelRead(c),
    noteLastMessage: (c, m) => channels().noteLastMessage(c, m),
    noteLastMessageRead: (c, m, u) => channels().noteLastMessageRead(c, m, u),
    noteCallUpdate: (c, call) => channels().noteCallUpdate(c, call),
    markPeerRemoved: (u) => channels().markPeerRemoved(u),
    setPeerAvatar: (u, url) => channels().setPeerAvatar(u, url),
    leaveTeam: (t) => workspaces().leave(t),
    setCurrentRole: (role) => workspaces().setCurrentRole(role),
    member: (u) => members().byId(u),
    removeMember: (u) => members().removeById(u),
    setMemberRole: (u, role) => members().setRoleById(u, role),
    setMemberAvatar: (u, url) => members().setAvatarById(u, url),
    setOwnAvatar(url) {
      const session = useSessionStore(pinia)
      if (session.user) session.setUser({ ...session.user, avatar_url: url })
    },
  }
}
