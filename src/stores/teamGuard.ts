// Answers that arrive after the user switched team (or the store was reset) belong
// to a team that is no longer shown: a store asks its guard before applying one.
import { useWorkspacesStore } from './workspaces'

export interface TeamRequest {
  /** The answer may still be applied: no reset since, and its team is still the current one. */
  (): boolean
  /** No reset since (the store's own flags, such as `loading`, are still this request's). */
  live(): boolean
}

export interface TeamGuard {
  /** Starts a request for the team. */
  begin(teamId: string): TeamRequest
  /** Invalidates every request begun so far (the store's reset). */
  reset(): void
}

/** One guard per store, created in the store's setup. */
export function createTeamGuard(): TeamGuard {
  const workspaces = useWorkspacesStore()
  let generation = 0
  return {
    begin(teamId) {
      const started = generation
      const live = () => started === generation
      const current = () => live() && (workspaces.currentId === '' || workspaces.currentId === teamId)
      return Object.assign(current, { live })
    },
    reset() {
      generation++
    },
  }
}
