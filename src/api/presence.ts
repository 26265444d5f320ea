// Who of a team is online right now, and when the others were last seen.
import { apiGet, apiPath } from '@/services/api'

export interface TeamPresence {
  online: string[]
  last_seen?: Record<string, string>
}

export async function getTeamPresence(t: string) {
  return apiGet<TeamPresence>(apiPath`/teams/${t}/presence`)
}
