// The user's signed-in devices, as sessions of the service (per user, not per team).
import { apiDelete, apiGet, apiPath } from '@/services/api'

export interface DeviceSession {
  id: string
  /** "android", "ios", "desktop" or "web". */
  platform: string
  user_agent: string
  created_at: string
  last_seen_at: string
  /** True for the session of the device asking. */
  current: boolean
}

export async function getSessions(): Promise<DeviceSession[]> {
  const list = await apiGet<DeviceSession[]>('/sessions')
  return Array.isArray(list) ? list : []
}

export async function deleteSession(id: string): Promise<void> {
  await apiDelete(apiPath`/sessions/${id}`)
}

/** Signs out every session but the current one. */
export async function deleteSessions(): Promise<void> {
  await apiDelete('/sessions')
}
