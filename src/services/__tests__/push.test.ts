// Push in the mobile shell over fake plugins: the token's registration, switching
// notifications off and on, channel tags, and where a tapped notification leads.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { saveNotificationsEnabled } from '../displayPreferences'
import {
  clearChannelNotifications,
  disablePush,
  initPush,
  isChannelNotificationTag,
  routeForPushData,
  setNotificationsEnabled,
} from '../push'
import type { PushPlugin } from '../pushRuntime'
import { STORAGE_KEYS, getStoredValue } from '../storage'
import { setPhone } from './pushRuntimeFake'

vi.mock('@/services/pushRuntime', () => import('@/services/__tests__/pushRuntimeFake'))

const devices = vi.hoisted(() => ({ posted: [] as unknown[], deleted: [] as string[], refuse: false }))
vi.mock('@/services/devicesApi', () => ({
  postDevice: vi.fn(async (r: unknown) => {
    if (devices.refuse) throw new Error('HTTP 500')
    devices.posted.push(r)
  }),
  deleteDevice: vi.fn(async (token: string) => void devices.deleted.push(token)),
}))

const ID = '3f2a9c1e-0b7d-4e5f-8a6b-1c2d3e4f5a6b'

// Registering hands the device's token (or the runtime's error) to the listeners, as the runtime does.
function fakePush(
  permission: 'granted' | 'denied' = 'granted',
  answer: { value: string } | { error: string } = { value: 'tok-1' },
) {
  const listeners = new Map<string, (arg: never) => void>()
  const delivered = [
    { id: '1', tag: `c:${ID}` },
    { id: '2', tag: `c:${ID}#m1` },
    { id: '3', tag: `c:${ID}x` },
    { id: '4', tag: 'c:other' },
  ]
  const removed: string[] = []
  const push = {
    checkPermissions: async () => ({ receive: permission }),
    requestPermissions: async () => ({ receive: permission }),
    register: vi.fn(async () => {
      setTimeout(() => emit('value' in answer ? 'registration' : 'registrationError', answer), 0)
    }),
    createChannel: vi.fn(async () => {}),
    getDeliveredNotifications: async () => ({ notifications: delivered }),
    removeDeliveredNotifications: async ({ notifications }: { notifications: { id: string }[] }) =>
      void removed.push(...notifications.map((n) => n.id)),
    removeAllDeliveredNotifications: vi.fn(async () => {}),
    addListener: vi.fn(async (event: string, fn: (arg: never) => void) => {
      listeners.set(event, fn)
      return { remove: async () => void listeners.delete(event) }
    }),
  }
  const emit = (event: string, arg: unknown) => listeners.get(event)?.(arg as never)
  return { push, listeners, removed, emit }
}

let fake: ReturnType<typeof fakePush>
function useRuntime(...args: Parameters<typeof fakePush>) {
  fake = fakePush(...args)
  setPhone({
    push: fake.push as unknown as PushPlugin,
    sound: { openSettings: async () => {}, getCurrent: async () => ({ title: '' }) },
    settings: { open: async () => {} },
    platform: () => 'android',
    native: () => true,
  })
}

beforeEach(async () => {
  devices.posted.length = 0
  devices.deleted.length = 0
  devices.refuse = false
  localStorage.clear()
  await saveNotificationsEnabled(true)
  useRuntime()
})
// Back to the start: push stopped, no token registered.
afterEach(async () => {
  await disablePush()
  setPhone(null)
})

const settle = () => new Promise((r) => setTimeout(r, 0))

describe('registration', () => {
  it('a token received twice registers once; a new token registers and is stored', async () => {
    expect(await initPush()).toBe(true)
    expect(fake.push.createChannel.mock.calls.map((c) => (c as unknown as [{ id: string }])[0].id)).toEqual([
      'orvendal_messages',
      'orvendal_calls',
    ])
    expect(await getStoredValue(STORAGE_KEYS.pushToken)).toBe('tok-1')
    for (const value of ['tok-1', 'tok-2']) {
      fake.emit('registration', { value })
      await settle()
    }
    expect(devices.posted).toEqual([
      { token: 'tok-1', platform: 'android', sound: undefined },
      { token: 'tok-2', platform: 'android', sound: undefined },
    ])
    expect(await getStoredValue(STORAGE_KEYS.pushToken)).toBe('tok-2')
  })

  it('switching off deletes the stored token at the service; switching on registers again', async () => {
    await initPush()
    expect(await setNotificationsEnabled(false)).toEqual({ enabled: false, blocked: false })
    expect([devices.deleted, await getStoredValue(STORAGE_KEYS.pushToken), fake.listeners.size]).toEqual([
      ['tok-1'],
      null,
      0,
    ])
    expect(await setNotificationsEnabled(true)).toEqual({ enabled: true, blocked: false })
    expect(devices.posted).toHaveLength(2)
  })

  // Push runs only once the service knows the device: a failed registration is a failed start.
  it.each<[string, () => void]>([
    ['the service refuses the token', () => (devices.refuse = true)],
    ['the runtime has no token to give', () => useRuntime('granted', { error: 'no play services' })],
  ])('when %s, switching on reports push off and stores the switch off', async (_, fail) => {
    await disablePush()
    fail()
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    expect(await setNotificationsEnabled(true)).toEqual({ enabled: false, blocked: false })
    expect([fake.listeners.size, await getStoredValue(STORAGE_KEYS.pushToken)]).toEqual([0, null])
    expect(await getStoredValue(STORAGE_KEYS.notificationsEnabled)).toBe('false')
    expect(console.warn).toHaveBeenCalledWith('[push] init failed', expect.anything())
  })

  it('a refused permission leaves push off, blocked, and the switch stored off', async () => {
    await disablePush()
    useRuntime('denied')
    expect(await setNotificationsEnabled(true)).toEqual({ enabled: false, blocked: true })
    expect([fake.listeners.size, fake.push.register.mock.calls.length]).toEqual([0, 0])
    expect(await getStoredValue(STORAGE_KEYS.notificationsEnabled)).toBe('false')
  })
})

describe('switching off and on while a start waits for its token', () => {
  it('the superseded start changes nothing: the second start keeps its listeners and the switch', async () => {
    vi.useFakeTimers()
    try {
      vi.spyOn(console, 'warn').mockImplementation(() => undefined)
      await disablePush()
      fake.push.register.mockImplementationOnce(async () => {}) // the runtime stays silent the first time
      const first = setNotificationsEnabled(true)
      await vi.advanceTimersByTimeAsync(0)
      await setNotificationsEnabled(false)
      const second = setNotificationsEnabled(true)
      await vi.advanceTimersByTimeAsync(0)
      expect(await second).toEqual({ enabled: true, blocked: false })

      await vi.advanceTimersByTimeAsync(60_000) // the first start's wait for a token runs out
      expect(await first).toEqual({ enabled: true, blocked: false })
      expect(fake.listeners.size).toBe(4)
      expect(await getStoredValue(STORAGE_KEYS.notificationsEnabled)).toBe('true')
      expect(await initPush()).toBe(true)
      expect(fake.push.register).toHaveBeenCalledTimes(2)
      expect(console.warn).not.toHaveBeenCalledWith('[push] init failed', expect.anything())
    } finally {
      vi.useRealTimers()
    }
  })

  it('a listener that cannot be added leaves none of the others behind', async () => {
    await disablePush()
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    fake.push.addListener.mockImplementationOnce(fake.push.addListener.getMockImplementation()!)
    fake.push.addListener.mockImplementationOnce(async () => {
      throw new Error('plugin not ready')
    })
    expect(await initPush()).toBe(false)
    expect(fake.listeners.size).toBe(0)
  })
})

describe('channel tags', () => {
  it.each([
    [`c:${ID}`, true],
    [`c:${ID}#m1`, true],
    [`c:${ID}x`, false],
    [`x:${ID}`, false],
    [undefined, false],
  ])('%s belongs to the channel: %s', (tag, mine) => {
    expect(isChannelNotificationTag(tag, ID)).toBe(mine)
  })

  it('clearing a channel removes only its own delivered notifications', async () => {
    await clearChannelNotifications(ID)
    expect(fake.removed).toEqual(['1', '2'])
  })
})

describe('routeForPushData', () => {
  it.each<[string, Record<string, unknown>, boolean, unknown]>([
    ['member joined, admin', { type: 'member_joined', user_id: 'u_1' }, true, '/settings/members/u_1'],
    ['member joined, not admin', { type: 'member_joined', user_id: 'u_1' }, false, '/chats'],
    ['member removed, bad id', { type: 'member_removed', user_id: '../x' }, true, '/chats'],
    ['card without board', { type: 'board_card_assigned', card_id: 'k1' }, false, '/board'],
    ['card deleted', { type: 'board_card_deleted', board_id: 'b1', card_id: 'k1' }, false, '/board/b1'],
    [
      'card comment',
      { type: 'board_card_comment', board_id: 'b1', card_id: 'k1', comment_id: 'm9' },
      false,
      { path: '/board/b1', query: { card: 'k1', comment: 'm9' } },
    ],
    [
      'message',
      { type: 'message', channel_id: 'c1', message_id: 'm1' },
      false,
      { path: '/chats/c1', query: { message: 'm1' } },
    ],
    [
      'thread reply',
      { channel_id: 'c1', message_id: 'm2', thread_root_id: 'm1' },
      false,
      { path: '/chat/thread/m1', query: { channel: 'c1', message: 'm2' } },
    ],
    ['ids that are not ids', { channel_id: 'c1/../../x', message_id: 42 }, false, { path: '/chats', query: {} }],
  ])('%s', (_, data, admin, route) => {
    expect(routeForPushData(data, admin)).toEqual(route)
  })
})
