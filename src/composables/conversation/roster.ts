// The team's people as the conversation screen needs them (profiles, drafts,
// read-by names): loaded once per screen, on first need.
import { shallowRef } from 'vue'
import { getTeamRoster } from '@/api/members'
import type { TeamMember } from '@/types/team'

export function useTeamRoster(teamId: () => string) {
  const people = shallowRef<TeamMember[]>([])
  let loaded = ''
  let loading: Promise<void> | null = null

  function load(): Promise<void> {
    const team = teamId()
    if (!team || loaded === team) return Promise.resolve()
    loading ??= getTeamRoster(team)
      .then((reply) => {
        if (teamId() !== team) return
        people.value = Array.isArray(reply?.members) ? reply.members : []
        loaded = team
      })
      .finally(() => (loading = null))
    return loading
  }

  const find = (id: string) => people.value.find((p) => p.id === id) ?? null
  return { people, load, find }
}
