// The sections of the home list: the pinned rooms, the other rooms with unread
// messages, the rest, and the archived ones.
import type { Channel } from '@/types/channel'

export interface HomeSections {
  pinned: readonly Channel[]
  unread: Channel[]
  read: Channel[]
  archived: readonly Channel[]
}

/** From the channels store's ordered lists (`pinned`, `switchable`, `archived`) and the unread counts. */
export function buildHomeSections(
  lists: { pinned: readonly Channel[]; switchable: readonly Channel[]; archived: readonly Channel[] },
  unreadOf: (channelId: string) => number,
): HomeSections {
  const unread: Channel[] = []
  const read: Channel[] = []
  for (const c of lists.switchable) {
    if (c.pinned_at !== null) continue
    ;(unreadOf(c.id) > 0 ? unread : read).push(c)
  }
  return { pinned: lists.pinned, unread, read, archived: lists.archived }
}
