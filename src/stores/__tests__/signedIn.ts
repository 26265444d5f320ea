// What a finished sign-in leaves in the stores: the user known and one team chosen.
// The stores are passed in, so a test that loads a fresh module graph sets up that
// graph's own instances.
import type { SessionUser } from '@/types/session'
import type { TeamRole } from '@/types/team'
import type { useSessionStore } from '../session'
import type { useWorkspacesStore } from '../workspaces'

export interface SignedInStores {
  session: ReturnType<typeof useSessionStore>
  workspaces: ReturnType<typeof useWorkspacesStore>
}

/** The user of the tests: a member of team "t1". */
export function sessionUser(overrides: Partial<SessionUser> = {}): SessionUser {
  return {
    id: 'u1',
    display_name: 'Me',
    avatar_url: null,
    phone: '+85500000000',
    role: 'member',
    is_active: true,
    team_id: 't1',
    ...overrides,
  }
}

/** Sets the signed-in user and makes `team` the only and current team. */
export function enterTeam(
  { session, workspaces }: SignedInStores,
  user: SessionUser,
  team: { id: string; name?: string; role?: TeamRole },
): void {
  session.setUser(user)
  workspaces.list = [{ id: team.id, name: team.name ?? 'Demo', role: team.role ?? 'member', unread: 0 }]
  workspaces.currentId = team.id
}
