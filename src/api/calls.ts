// REST endpoints of calls: placing, answering, joining and leaving, and the
// service's view of my active call and of a channel's live group call.
import { apiGet, apiPath, apiPost, appendQuery } from '@/services/api'
import type { Call, CallKind } from '@/types/call'

/** The media server's address and the access token for the call's room. */
export interface LiveKitCredentials {
  url: string
  token: string
}

/** The answer of creating, accepting and joining a call. */
export interface CallJoinResult {
  call: Call
  livekit?: LiveKitCredentials | null
}

export async function postCall(t: string, channelId: string, kind: CallKind, deviceId: string) {
  return apiPost<CallJoinResult>(apiPath`/teams/${t}/calls`, { channel_id: channelId, kind, device_id: deviceId })
}

export async function postCallAccept(t: string, callId: string, deviceId: string) {
  return apiPost<CallJoinResult>(apiPath`/teams/${t}/calls/${callId}/accept`, { device_id: deviceId })
}

export async function postCallJoin(t: string, callId: string, deviceId: string) {
  return apiPost<CallJoinResult>(apiPath`/teams/${t}/calls/${callId}/join`, { device_id: deviceId })
}

export async function postCallLeave(t: string, callId: string): Promise<void> {
  await apiPost(apiPath`/teams/${t}/calls/${callId}/leave`)
}

export async function postCallDecline(t: string, callId: string): Promise<void> {
  await apiPost(apiPath`/teams/${t}/calls/${callId}/decline`)
}

export async function postCallCancel(t: string, callId: string): Promise<void> {
  await apiPost(apiPath`/teams/${t}/calls/${callId}/cancel`)
}

export async function postCallHangup(t: string, callId: string, reason?: string): Promise<void> {
  await apiPost(apiPath`/teams/${t}/calls/${callId}/hangup`, reason ? { reason } : undefined)
}

export async function getActiveCall(t: string): Promise<Call | null> {
  return (await apiGet<{ call: Call | null }>(apiPath`/teams/${t}/calls/active`))?.call ?? null
}

export async function getLiveCall(t: string, channelId: string): Promise<Call | null> {
  const path = appendQuery(apiPath`/teams/${t}/calls/live`, { channel_id: channelId })
  return (await apiGet<{ call: Call | null }>(path))?.call ?? null
}
