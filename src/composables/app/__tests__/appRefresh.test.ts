import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  APP_REFRESH_AWAY_MS,
  APP_REFRESH_MAX_AGE_MS,
  AVATAR_REFRESH_INTERVAL_MS,
  createAppRefresh,
  type AppRefreshDeps,
} from '../appRefresh'

function fakeDeps(overrides: Partial<AppRefreshDeps> = {}) {
  const calls: string[] = []
  let clock = 1_000_000
  const step = (name: string) => async () => {
    calls.push(name)
  }
  const deps: AppRefreshDeps = {
    signedInTeam: () => 't1',
    ensureFreshToken: step('token'),
    syncMissedMessages: step('sync'),
    retryFailedSends: step('retry'),
    reloadChannels: step('channels'),
    reloadPresence: step('presence'),
    reloadWorkspaces: step('workspaces'),
    refreshBoardCount: step('boards'),
    refreshAvatar: step('avatar'),
    now: () => clock,
    ...overrides,
  }
  return {
    deps,
    calls,
    advance(ms: number) {
      clock += ms
    },
  }
}

const LISTS = ['channels', 'presence', 'workspaces', 'boards']

describe('refreshAppState decision', () => {
  beforeEach(() => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  })

  it.each([
    { name: 'short glance away', awayMs: 5_000, age: 0, force: false, lists: false },
    { name: 'away just under a minute', awayMs: APP_REFRESH_AWAY_MS - 1, age: 60_000, force: false, lists: false },
    { name: 'away a minute', awayMs: APP_REFRESH_AWAY_MS, age: 0, force: false, lists: true },
    { name: 'lists 15 minutes old', awayMs: 0, age: APP_REFRESH_MAX_AGE_MS, force: false, lists: true },
    { name: 'lists just under 15 minutes old', awayMs: 0, age: APP_REFRESH_MAX_AGE_MS - 1, force: false, lists: false },
    { name: 'forced', awayMs: 0, age: 0, force: true, lists: true },
  ])('$name: lists reloaded = $lists', async ({ awayMs, age, force, lists }) => {
    const f = fakeDeps()
    const { refreshAppState } = createAppRefresh(f.deps)
    f.advance(age)
    await expect(refreshAppState('foreground', { awayMs, force })).resolves.toBe(lists)
    expect(f.calls.slice(0, 3)).toEqual(['token', 'sync', 'retry'])
    expect(f.calls.slice(3).sort()).toEqual(lists ? [...LISTS].sort() : [])
  })

  it('does nothing while signed out, and stops when the token refresh ended the session', async () => {
    const out = fakeDeps({ signedInTeam: () => null })
    await createAppRefresh(out.deps).refreshAppState('foreground', { force: true })
    expect(out.calls).toEqual([])

    let team: string | null = 't1'
    const lost = fakeDeps({
      signedInTeam: () => team,
      ensureFreshToken: async () => {
        team = null
      },
    })
    await createAppRefresh(lost.deps).refreshAppState('foreground', { force: true })
    expect(lost.calls).toEqual([])
  })

  it('goes on past failed token refresh and sync; a failed channel reload keeps the lists due', async () => {
    let failChannels = true
    const f = fakeDeps({
      ensureFreshToken: () => Promise.reject(new Error('offline')),
      syncMissedMessages: () => Promise.reject(new Error('offline')),
      reloadChannels: async () => {
        if (failChannels) throw new Error('offline')
      },
    })
    const { refreshAppState, isRefreshDue } = createAppRefresh(f.deps)
    f.advance(APP_REFRESH_MAX_AGE_MS)
    await expect(refreshAppState('reconnect')).resolves.toBe(true)
    expect(console.warn).toHaveBeenCalledWith('[app-refresh] reconnect list refresh failed', expect.any(Error))
    expect(isRefreshDue(0)).toBe(true)
    failChannels = false
    await refreshAppState('reconnect')
    expect(isRefreshDue(0)).toBe(false)
  })

  it('refreshes the avatar at most every 45 minutes', async () => {
    const f = fakeDeps()
    const { refreshAppState } = createAppRefresh(f.deps)
    await refreshAppState('foreground', { force: true })
    expect(f.calls).not.toContain('avatar')
    f.advance(AVATAR_REFRESH_INTERVAL_MS)
    await refreshAppState('foreground', { force: true })
    expect(f.calls.filter((c) => c === 'avatar')).toHaveLength(1)
    await refreshAppState('foreground', { force: true })
    expect(f.calls.filter((c) => c === 'avatar')).toHaveLength(1)
  })
})

describe('refreshAppState single flight', () => {
  let release: () => void = () => undefined
  function gatedDeps() {
    const f = fakeDeps({
      syncMissedMessages: () =>
        new Promise<void>((resolve) => {
          f.calls.push('sync')
          release = resolve
        }),
    })
    return f
  }
  afterEach(() => release())

  it('shares one run between calls made while it runs', async () => {
    const f = gatedDeps()
    const { refreshAppState } = createAppRefresh(f.deps)
    const a = refreshAppState('foreground', { awayMs: 10 })
    const b = refreshAppState('foreground', { awayMs: APP_REFRESH_AWAY_MS })
    expect(b).toBe(a)
    await vi.waitFor(() => expect(f.calls).toContain('sync'))
    release()
    await expect(Promise.all([a, b])).resolves.toEqual([false, false])
    expect(f.calls.filter((c) => c === 'token')).toHaveLength(1)
  })

  it('runs a forced call that joined an unforced run once that run ends', async () => {
    const f = gatedDeps()
    const { refreshAppState } = createAppRefresh(f.deps)
    const first = refreshAppState('foreground')
    const forced = refreshAppState('reconnect', { force: true })
    const forcedAgain = refreshAppState('reconnect', { force: true })
    expect(forcedAgain).toBe(forced)
    await vi.waitFor(() => expect(f.calls).toEqual(['token', 'sync']))
    release()
    await expect(first).resolves.toBe(false)
    await vi.waitFor(() => expect(f.calls.filter((c) => c === 'sync')).toHaveLength(2))
    release()
    await expect(forced).resolves.toBe(true)
    expect(f.calls.filter((c) => c === 'channels')).toHaveLength(1)
    expect(f.calls.filter((c) => c === 'token')).toHaveLength(2)
  })
})
