// The people of the current team the pickers offer, loaded once per screen.
import { ref, shallowRef } from 'vue'
import { getTeamRoster } from '@/api/members'
import type { TeamMember } from '@/types/team'

export function useTeamRoster() {
  const members = shallowRef<TeamMember[]>([])
  const status = ref<'idle' | 'loading' | 'ready' | 'unavailable'>('idle')
  /** Why the last load failed, for screens that say so. */
  const error = shallowRef<unknown>(null)

  async function load(teamId: string): Promise<void> {
    status.value = 'loading'
    error.value = null
    try {
      const reply = await getTeamRoster(teamId)
      members.value = Array.isArray(reply?.members) ? reply.members : []
      status.value = 'ready'
    } catch (e) {
      error.value = e
      status.value = 'unavailable'
    }
  }

  return { members, status, error, load }
}
