import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { usePresenceStore } from '../presence'
import { TEAM, deferred, setUpStores, tearDownStores, tick, type FakeService } from './fixtures'

let service: FakeService
beforeEach(() => {
  service = setUpStores()
})
afterEach(tearDownStores)

const SEEN = '2026-12-16T10:00:00.000Z'

describe('presence', () => {
  it('load replaces both maps with the snapshot; a failure empties them', async () => {
    const store = usePresenceStore()
    store.apply({ user_id: 'u_gone', online: true })
    service.on('GET', `/teams/${TEAM}/presence`, () => ({ online: ['u1', 'u2'], last_seen: { u3: SEEN } }))
    await store.load(TEAM)
    expect([store.isOnline('u1'), store.isOnline('u2'), store.isOnline('u_gone')]).toEqual([true, true, false])
    expect(store.lastSeenAt('u3')).toBe(SEEN)

    service.on('GET', `/teams/${TEAM}/presence`, () => {
      throw new Error('offline')
    })
    await store.load(TEAM)
    expect(store.isOnline('u1')).toBe(false)
    expect(store.lastSeenAt('u3')).toBeUndefined()
  })

  it.each([
    {
      name: 'offline with a time stores it for someone never online',
      frames: [{ user_id: 'u1', online: false, last_seen_at: SEEN }],
      online: false,
      seen: SEEN,
    },
    {
      name: 'online drops the stored time',
      frames: [
        { user_id: 'u1', online: false, last_seen_at: SEEN },
        { user_id: 'u1', online: true },
      ],
      online: true,
      seen: undefined,
    },
    {
      name: 'a frame without a boolean is ignored',
      frames: [{ user_id: 'u1', online: 'yes' }],
      online: false,
      seen: undefined,
    },
    {
      name: 'a frame without a user is ignored',
      frames: [{ user_id: '', online: true }, null, 'x'],
      online: false,
      seen: undefined,
    },
  ])('$name', ({ frames, online, seen }) => {
    const store = usePresenceStore()
    for (const f of frames) store.apply(f)
    expect(store.isOnline('u1')).toBe(online)
    expect(store.lastSeenAt('u1')).toBe(seen)
    expect(store.isOnline('')).toBe(false)
  })

  it('a snapshot that arrives after a reset does not bring the old team back', async () => {
    const store = usePresenceStore()
    const late = deferred<unknown>()
    service.on('GET', `/teams/${TEAM}/presence`, () => late.promise)
    const loading = store.load(TEAM)
    await tick()
    store.reset()
    late.resolve({ online: ['u1'] })
    await loading
    expect(store.isOnline('u1')).toBe(false)
  })
})
