import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ACTIVITY_TTL_MAX_MS, ACTIVITY_TTL_MS, useActivityStore } from '../activity'
import { useChannelsStore } from '../channels'
import { ME, openSocket, setUpStores, tearDownStores, tick } from './fixtures'

beforeEach(() => {
  setUpStores()
})
afterEach(tearDownStores)

const frame = (user: string, kind: string, state: string, extra: Record<string, unknown> = {}) => ({
  channel_id: 'c',
  user_id: user,
  user_name: `Name ${user}`,
  kind,
  state,
  ...extra,
})

describe('activity indicators', () => {
  it('shows the strongest kind per person; after voicing stops, typing shows again until it expires', async () => {
    const store = useActivityStore()
    store.apply(frame('u2', 'typing', 'start'))
    store.apply(frame('u2', 'voicing', 'start'))
    expect(store.actorsFor('c')).toEqual([{ userId: 'u2', userName: 'Name u2', kind: 'voicing' }])
    await tick(2000)
    store.apply(frame('u2', 'voicing', 'stop'))
    expect(store.actorsFor('c').map((a) => a.kind)).toEqual(['typing'])
    await tick(ACTIVITY_TTL_MS - 2000)
    expect(store.actorsFor('c')).toEqual([])
    expect(vi.getTimerCount()).toBe(0)
  })

  it('a start repeated every 4 s stays alive and keeps its first start, which orders the people', async () => {
    const store = useActivityStore()
    store.apply(frame('u2', 'typing', 'start'))
    await tick(1000)
    store.apply(frame('u3', 'sending', 'start'))
    for (let i = 0; i < 5; i++) {
      await tick(4000)
      store.apply(frame('u2', 'typing', 'start'))
      store.apply(frame('u3', 'sending', 'start'))
    }
    store.apply(frame('u2', 'typing', 'start'))
    expect(store.actorsFor('c').map((a) => a.userId)).toEqual(['u2', 'u3'])
  })

  it.each([
    ['asked for', 2000, 2000],
    ['capped when huge', 1e12, ACTIVITY_TTL_MAX_MS],
    ['the default when not positive', -5, ACTIVITY_TTL_MS],
    ['the default when not a number', '9000', ACTIVITY_TTL_MS],
  ])('the lifetime is %s', async (_name, ttl, lives) => {
    const store = useActivityStore()
    store.apply(frame('u2', 'typing', 'start', { ttl_ms: ttl }))
    await tick(lives - 1000)
    expect(store.actorsFor('c')).toHaveLength(1)
    await tick(1000)
    expect(store.actorsFor('c')).toHaveLength(0)
  })

  it.each([
    ['the signed-in user', frame(ME, 'typing', 'start')],
    ['an unknown kind', frame('u2', 'dancing', 'start')],
    ['no channel', frame('u2', 'typing', 'start', { channel_id: '' })],
    ['no user', frame('u2', 'typing', 'start', { user_id: 7 })],
    ['an unknown state', frame('u2', 'typing', 'pause')],
    ['no object', 'typing'],
  ])('ignores an event from %s', (_name, payload) => {
    const store = useActivityStore()
    store.apply(payload)
    expect(store.entries.size).toBe(0)
  })

  it('follows the open channel from socket frames, and forgets a channel', async () => {
    const store = useActivityStore()
    const channels = useChannelsStore()
    store.subscribe()
    const ws = await openSocket()
    ws.receive({ type: 'activity', payload: frame('u2', 'typing', 'start') })
    expect(store.isActive).toBe(false)
    channels.activeChannelId = 'c'
    expect(store.activeActors.map((a) => a.userId)).toEqual(['u2'])
    store.forgetChannel('c')
    expect(store.isActive).toBe(false)
  })
})
