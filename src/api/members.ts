// REST endpoints of team members and the user's profile in a team.
import { apiDelete, apiGet, apiPatch, apiPath, apiPost, apiPut } from '@/services/api'
import type { TeamMember, TeamRole, TotpEnrollment } from '@/types/team'

export async function getTeamMembers(t: string) {
  return apiGet<{ members: TeamMember[] }>(apiPath`/teams/${t}/members`)
}

/** The people offered by the pickers (mentions, channel invites, board members). */
export async function getTeamRoster(t: string) {
  return apiGet<{ members: TeamMember[] }>(apiPath`/teams/${t}/roster`)
}

export async function postTeamMember(t: string, displayName: string, phone: string, role: TeamRole = 'member') {
  return apiPost<TotpEnrollment>(apiPath`/teams/${t}/members`, { display_name: displayName, phone, role })
}

export async function patchTeamMember(t: string, u: string, role: TeamRole) {
  return apiPatch<TeamMember>(apiPath`/teams/${t}/members/${u}`, { role })
}

export async function deleteTeamMember(t: string, u: string) {
  return apiDelete(apiPath`/teams/${t}/members/${u}`)
}

export async function postMemberResetTotp(t: string, u: string) {
  return apiPost<TotpEnrollment>(apiPath`/teams/${t}/members/${u}/reset-totp`)
}

export async function getTeamProfile(t: string) {
  return apiGet<{ avatar_url: string | null }>(apiPath`/teams/${t}/profile`)
}

export async function putProfileAvatar(t: string, url: string) {
  return apiPut<{ avatar_url: string | null }>(apiPath`/teams/${t}/profile/avatar`, { avatar_url: url })
}

export async function deleteProfileAvatar(t: string) {
  return apiDelete(apiPath`/teams/${t}/profile/avatar`)
}

/** A copy sorted by display name, in the user's locale. */
export function sortByDisplayName<T extends { display_name: string }>(members: readonly T[]): T[] {
  return [...members].sort((a, b) => a.display_name.localeCompare(b.display_name))
}
