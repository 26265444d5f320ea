// What the user may do in a channel's details and member list, from the channel
// record alone. The service checks the same rules; these only decide what is shown.
import type { Channel } from '@/types/channel'

type RoleFacts = Pick<Channel, 'kind' | 'role' | 'is_default'>

export interface ChannelActions {
  edit: boolean
  archive: boolean
  leave: boolean
  delete: boolean
  /** The actions button itself. */
  menu: boolean
}

export interface MemberActions {
  /** Remove buttons on other rows. */
  manage: boolean
  /** The add button. */
  add: boolean
  /** Announcer toggles on other rows. */
  setRole: boolean
}

const isAdmin = (c: RoleFacts) => c.role === 'admin'
const isAnnouncement = (c: RoleFacts) => c.kind === 'announcement'
/** The default channel and announcement channels hold the whole team. */
export const isProtectedChannel = (c: RoleFacts) => c.is_default === true || isAnnouncement(c)

export function channelActions(c: RoleFacts): ChannelActions {
  const admin = isAdmin(c)
  const open = !isProtectedChannel(c)
  return { edit: admin, archive: admin, leave: open, delete: admin && open, menu: admin || open }
}

export function memberActions(c: RoleFacts): MemberActions {
  const admin = isAdmin(c)
  return {
    manage: admin && !isProtectedChannel(c),
    add: admin && !isAnnouncement(c),
    setRole: admin && isAnnouncement(c),
  }
}
