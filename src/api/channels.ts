// REST endpoints of channels, direct conversations, board notifications and the
// user's teams.
import { apiDelete, apiGet, apiPatch, apiPath, apiPost, apiPut, appendQuery } from '../services/api'
import type { Channel, ChannelMember, NotifyLevel } from '../types/channel'
import type { BoardNotificationPage, Team } from '../types/team'

const channelPath = (t: string, c: string, suffix = '') => apiPath`/teams/${t}/channels/${c}` + suffix

type ChannelReply = { channel: Channel }
type MembersReply = { members: ChannelMember[] }

export function getTeamChannels(t: string) {
  return apiGet<{ channels: Channel[] }>(apiPath`/teams/${t}/channels`)
}

export function postTeamChannel(t: string, name: string, description: string) {
  return apiPost<ChannelReply>(apiPath`/teams/${t}/channels`, { name, description })
}

export function patchTeamChannel(
  t: string,
  c: string,
  patch: { name?: string; description?: string } | { is_archived: boolean },
) {
  return apiPatch<ChannelReply>(channelPath(t, c), patch)
}

export function deleteTeamChannel(t: string, c: string) {
  return apiDelete(channelPath(t, c))
}

export function putChannelPin(t: string, c: string) {
  return apiPut<ChannelReply>(channelPath(t, c, '/pin'))
}

export function deleteChannelPin(t: string, c: string) {
  return apiDelete<ChannelReply>(channelPath(t, c, '/pin'))
}

export function putChannelHide(t: string, c: string) {
  return apiPut<ChannelReply>(channelPath(t, c, '/hide'))
}

export function deleteChannelHide(t: string, c: string) {
  return apiDelete<ChannelReply>(channelPath(t, c, '/hide'))
}

export function putPinnedChannelsOrder(t: string, ids: string[]) {
  return apiPut(apiPath`/teams/${t}/pinned-channels/order`, { channel_ids: ids })
}

export function putChannelRead(t: string, c: string, seq: number) {
  return apiPut<{ last_read_seq: number }>(channelPath(t, c, '/read'), { seq })
}

export function putChannelNotify(t: string, c: string, level: NotifyLevel) {
  return apiPut<{ notify_level: NotifyLevel }>(channelPath(t, c, '/notify'), { notify_level: level })
}

export function getChannelMembers(t: string, c: string) {
  return apiGet<MembersReply>(channelPath(t, c, '/members'))
}

export function postChannelMember(t: string, c: string, u: string) {
  return apiPost<MembersReply>(channelPath(t, c, '/members'), { user_id: u })
}

export function patchChannelMember(t: string, c: string, u: string, role: ChannelMember['role']) {
  return apiPatch<MembersReply>(channelPath(t, c, apiPath`/members/${u}`), { role })
}

export function deleteChannelMember(t: string, c: string, u: string) {
  return apiDelete(channelPath(t, c, apiPath`/members/${u}`))
}

export function getTeamDms(t: string) {
  return apiGet<{ channels: Channel[] }>(apiPath`/teams/${t}/dms`)
}

export function postTeamDm(t: string, u: string) {
  return apiPost<ChannelReply>(apiPath`/teams/${t}/dms`, { user_id: u })
}

export function getBoardNotifications(t: string, options: { limit?: number; before?: string; beforeId?: string } = {}) {
  const path = appendQuery(apiPath`/teams/${t}/board-notifications`, {
    limit: options.limit,
    before: options.before,
    before_id: options.beforeId,
  })
  return apiGet<BoardNotificationPage>(path)
}

export function getBoardNotificationsUnreadCount(t: string) {
  return apiGet<{ unread_count: number }>(apiPath`/teams/${t}/board-notifications/unread_count`)
}

/** Marks the given items or a card's items read; with neither, all of them. */
export function postBoardNotificationsRead(t: string, options: { ids?: string[]; cardId?: string } = {}) {
  const body: { ids?: string[]; card_id?: string } = {}
  if (options.ids !== undefined) body.ids = options.ids
  if (options.cardId !== undefined) body.card_id = options.cardId
  return apiPost<{ unread_count: number }>(apiPath`/teams/${t}/board-notifications/read`, body)
}

export function getTeams() {
  return apiGet<{ teams: Team[] }>('/teams')
}
