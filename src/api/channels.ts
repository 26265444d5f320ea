// REST endpoints of channels, direct conversations, board notifications and the
// user's teams.
import { apiDelete, apiGet, apiPatch, apiPath, apiPost, apiPut, appendQuery } from '@/services/api'
import type { Channel, ChannelMember, NotifyLevel } from '@/types/channel'
import type { LinkPage } from '@/types/files'
import type { BoardNotificationPage, Team } from '@/types/team'

const channelPath = (t: string, c: string, suffix = '') => apiPath`/teams/${t}/channels/${c}` + suffix

type ChannelReply = { channel: Channel }
type MembersReply = { members: ChannelMember[] }

export async function getTeamChannels(t: string) {
  return apiGet<{ channels: Channel[] }>(apiPath`/teams/${t}/channels`)
}

export async function postTeamChannel(t: string, name: string, description: string) {
  return apiPost<ChannelReply>(apiPath`/teams/${t}/channels`, { name, description })
}

export async function patchTeamChannel(
  t: string,
  c: string,
  patch: { name?: string; description?: string } | { is_archived: boolean },
) {
  return apiPatch<ChannelReply>(channelPath(t, c), patch)
}

export async function deleteTeamChannel(t: string, c: string) {
  return apiDelete(channelPath(t, c))
}

export async function putChannelPin(t: string, c: string) {
  return apiPut<ChannelReply>(channelPath(t, c, '/pin'))
}

export async function deleteChannelPin(t: string, c: string) {
  return apiDelete<ChannelReply>(channelPath(t, c, '/pin'))
}

export async function putChannelHide(t: string, c: string) {
  return apiPut<ChannelReply>(channelPath(t, c, '/hide'))
}

export async function deleteChannelHide(t: string, c: string) {
  return apiDelete<ChannelReply>(channelPath(t, c, '/hide'))
}

export async function putPinnedChannelsOrder(t: string, ids: string[]) {
  return apiPut(apiPath`/teams/${t}/pinned-channels/order`, { channel_ids: ids })
}

export async function putChannelRead(t: string, c: string, seq: number) {
  return apiPut<{ last_read_seq: number }>(channelPath(t, c, '/read'), { seq })
}

export async function putChannelNotify(t: string, c: string, level: NotifyLevel) {
  return apiPut<{ notify_level: NotifyLevel }>(channelPath(t, c, '/notify'), { notify_level: level })
}

export async function getChannelMembers(t: string, c: string) {
  return apiGet<MembersReply>(channelPath(t, c, '/members'))
}

export async function postChannelMember(t: string, c: string, u: string) {
  return apiPost<MembersReply>(channelPath(t, c, '/members'), { user_id: u })
}

export async function patchChannelMember(t: string, c: string, u: string, role: ChannelMember['role']) {
  return apiPatch<MembersReply>(channelPath(t, c, apiPath`/members/${u}`), { role })
}

export async function deleteChannelMember(t: string, c: string, u: string) {
  return apiDelete(channelPath(t, c, apiPath`/members/${u}`))
}

/** Messages with a web link, newest first, older than `beforeSeq` when given. */
export async function getChannelLinks(t: string, c: string, options: { beforeSeq?: number; limit?: number } = {}) {
  const path = appendQuery(channelPath(t, c, '/links'), { before_seq: options.beforeSeq, limit: options.limit })
  return apiGet<LinkPage>(path)
}

export async function getTeamDms(t: string) {
  return apiGet<{ channels: Channel[] }>(apiPath`/teams/${t}/dms`)
}

export async function postTeamDm(t: string, u: string) {
  return apiPost<ChannelReply>(apiPath`/teams/${t}/dms`, { user_id: u })
}

export async function getBoardNotifications(
  t: string,
  options: { limit?: number; before?: string; beforeId?: string } = {},
) {
  const path = appendQuery(apiPath`/teams/${t}/board-notifications`, {
    limit: options.limit,
    before: options.before,
    before_id: options.beforeId,
  })
  return apiGet<BoardNotificationPage>(path)
}

export async function getBoardNotificationsUnreadCount(t: string) {
  return apiGet<{ unread_count: number }>(apiPath`/teams/${t}/board-notifications/unread_count`)
}

/** Marks the given items or a card's items read; with neither, all of them. */
export async function postBoardNotificationsRead(t: string, options: { ids?: string[]; cardId?: string } = {}) {
  const body: { ids?: string[]; card_id?: string } = {}
  if (options.ids !== undefined) body.ids = options.ids
  if (options.cardId !== undefined) body.card_id = options.cardId
  return apiPost<{ unread_count: number }>(apiPath`/teams/${t}/board-notifications/read`, body)
}

export async function getTeams() {
  return apiGet<{ teams: Team[] }>('/teams')
}
