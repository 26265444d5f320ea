// What the app does when it comes back (to the foreground, or online): always a
// fresh token, the missed messages and the failed uploads; the lists only when
// they may be stale, so a quick glance away does not reload everything.
export const APP_REFRESH_AWAY_MS = 60_000
export const APP_REFRESH_MAX_AGE_MS = 15 * 60_000
export const AVATAR_REFRESH_INTERVAL_MS = 45 * 60_000

export type AppRefreshReason = 'foreground' | 'reconnect'

export interface AppRefreshOptions {
  awayMs?: number
  force?: boolean
}

/** What a refresh touches; the app passes the real stores, tests pass fakes. */
export interface AppRefreshDeps {
  /** The current team while signed in, else null. */
  signedInTeam(): string | null
  ensureFreshToken(): Promise<void>
  syncMissedMessages(): Promise<void>
  retryFailedSends(): Promise<void> | void
  reloadChannels(teamId: string): Promise<void>
  reloadPresence(teamId: string): Promise<void>
  reloadWorkspaces(): Promise<void>
  refreshBoardCount(): Promise<void>
  refreshAvatar(): Promise<void>
  now(): number
}

export interface AppRefresh {
  /**
   * Single flight: a call during a run shares that run's promise. A forced call
   * during an unforced run is not lost: it runs, forced, once that one ends.
   * Resolves to whether the lists were reloaded.
   */
  refreshAppState(reason: AppRefreshReason, options?: AppRefreshOptions): Promise<boolean>
  isRefreshDue(awayMs: number): boolean
}

export function createAppRefresh(deps: AppRefreshDeps): AppRefresh {
  let lastListRefreshAt = deps.now()
  let lastAvatarRefreshAt = deps.now()
  let inFlight: Promise<boolean> | null = null
  let inFlightForced = false
  let followUp: Promise<boolean> | null = null

  function isRefreshDue(awayMs: number): boolean {
    return awayMs >= APP_REFRESH_AWAY_MS || deps.now() - lastListRefreshAt >= APP_REFRESH_MAX_AGE_MS
  }

  async function run(reason: AppRefreshReason, awayMs: number, force: boolean): Promise<boolean> {
    if (!deps.signedInTeam()) return false
    try {
      await deps.ensureFreshToken()
    } catch (e) {
      console.warn('[app-refresh] token refresh failed', e)
    }
    const teamId = deps.signedInTeam()
    if (!teamId) return false
    try {
      await deps.syncMissedMessages()
    } catch (e) {
      console.warn('[app-refresh] message sync failed', e)
    }
    try {
      await deps.retryFailedSends()
    } catch (e) {
      console.warn('[app-refresh] upload retry failed', e)
    }
    if (!force && !isRefreshDue(awayMs)) return false

    const avatarDue = deps.now() - lastAvatarRefreshAt >= AVATAR_REFRESH_INTERVAL_MS
    const [channels] = await Promise.allSettled([
      deps.reloadChannels(teamId),
      deps.reloadPresence(teamId),
      deps.reloadWorkspaces(),
      deps.refreshBoardCount(),
      avatarDue ? deps.refreshAvatar() : Promise.resolve(),
    ])
    if (avatarDue) lastAvatarRefreshAt = deps.now()
    if (channels.status === 'fulfilled') lastListRefreshAt = deps.now()
    else console.warn(`[app-refresh] ${reason} list refresh failed`, channels.reason)
    return true
  }

  function refreshAppState(reason: AppRefreshReason, options: AppRefreshOptions = {}): Promise<boolean> {
    const awayMs = options.awayMs ?? 0
    const force = options.force ?? false
    if (inFlight) {
      if (!force || inFlightForced) return inFlight
      // Goes through refreshAppState again, so it joins whatever runs by then.
      followUp ??= inFlight.then(() => {
        followUp = null
        return refreshAppState(reason, { awayMs, force: true })
      })
      return followUp
    }
    inFlightForced = force
    const current = run(reason, awayMs, force).finally(() => {
      if (inFlight === current) inFlight = null
    })
    inFlight = current
    return current
  }

  return { refreshAppState, isRefreshDue }
}
