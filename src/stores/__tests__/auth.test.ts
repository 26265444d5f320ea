import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { apiGet } from '@/services/api'
import { sendSocketMessage } from '@/services/socket'
import { getStoredValue, setStoredValue } from '@/services/storage'
import { desktopPage, json, jwtExpiringIn } from '../../services/__tests__/helpers'
import { rememberLoginRedirect, takeLoginRedirect, useAuthStore } from '../auth'
import { useChannelsStore } from '../channels'
import { useChatStackStore } from '../chatStack'
import { useSessionStore } from '../session'
import { useWorkspacesStore } from '../workspaces'
import { ME, TEAM, channel, openSocket, setUpStores, tearDownStores, tick, user, type FakeService } from './fixtures'

// The order of the sign-out's steps across the layers below the store.
const order = vi.hoisted(() => [] as string[])

vi.mock('@/data/downloads', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  clearDownloadCache: vi.fn(async () => void order.push('clearDownloadCache')),
}))
vi.mock('@/data/cache/messages', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  wipeMessageCache: vi.fn(async () => void order.push('wipeMessageCache')),
}))
vi.mock('@/data/cache/messageCache', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  openMessageCache: vi.fn(async (id: string) => void order.push(`openMessageCache ${id}`)),
  closeMessageCache: vi.fn(async () => void order.push('closeMessageCache')),
}))
vi.mock('@/services/socket', async (importOriginal) => {
  const real = await importOriginal<typeof import('@/services/socket')>()
  return {
    ...real,
    disconnectSocket: vi.fn(() => {
      order.push('disconnectSocket')
      real.disconnectSocket()
    }),
    clearSendQueue: vi.fn(async () => void order.push('clearSendQueue')),
  }
})

let service: FakeService

const PURGE_ORDER = [
  'disconnectSocket',
  'clearSendQueue',
  'wipeMessageCache', // the chat store's reset empties the cache of every team
  'clearDownloadCache',
  'wipeMessageCache',
  'closeMessageCache',
]

beforeEach(() => {
  order.length = 0
  service = setUpStores()
})
afterEach(tearDownStores)

async function signedIn(token = jwtExpiringIn(3600)) {
  const auth = useAuthStore()
  await auth.setSession(token, 'refresh-1', user())
  order.length = 0
  return auth
}

describe('session', () => {
  it('setSession keeps and stores the three values, opens the cache and restores the teams', async () => {
    await setStoredValue(`orvendal_current_team:${ME}`, 't9')
    const auth = useAuthStore()
    await auth.setSession('tok', 'ref', user())
    expect([auth.isLoggedIn, useSessionStore().userId(), useWorkspacesStore().currentId]).toEqual([true, ME, 't9'])
    expect(JSON.parse((await getStoredValue('user'))!).id).toBe(ME)
    expect([await getStoredValue('token'), await getStoredValue('refreshToken')]).toEqual(['tok', 'ref'])
    expect(order).toEqual([`openMessageCache ${ME}`])
  })

  it('loadSession reads a stored session, and a missing one as signed out', async () => {
    const auth = useAuthStore()
    await auth.loadSession()
    expect([auth.loaded, auth.isLoggedIn, auth.user]).toEqual([true, false, null])
    await setStoredValue('token', 'tok')
    await setStoredValue('user', JSON.stringify(user()))
    await auth.loadSession()
    expect([auth.isLoggedIn, auth.user?.id]).toEqual([true, ME])
  })

  it('loadSession asks the secret store for tokens only when a user is stored', async () => {
    const page = desktopPage()
    try {
      const reads = () => page.bridge.callsOf('plugin:secrets|get').length
      page.secrets.values.set('token', 'left-over')
      await useAuthStore().loadSession()
      expect([reads(), useAuthStore().isLoggedIn]).toEqual([0, false])
      localStorage.setItem('user', JSON.stringify(user()))
      await useAuthStore().loadSession()
      expect([reads(), useAuthStore().isLoggedIn]).toEqual([2, true])
    } finally {
      page.uninstall()
    }
  })

  it('a stored session shows before the secret store answers; its requests wait for the token', async () => {
    const page = desktopPage()
    try {
      page.secrets.values.set('token', 'tok')
      page.secrets.values.set('refreshToken', 'ref')
      localStorage.setItem('user', JSON.stringify(user()))
      page.secrets.locked = true
      const auth = useAuthStore()
      await auth.loadSession()
      expect([auth.isLoggedIn, auth.user?.id, auth.token]).toEqual([true, ME, null])
      service.on('GET', '/teams', () => [])
      const seen = vi.spyOn(globalThis, 'fetch')
      const request = apiGet('/teams')
      await tick()
      expect(seen).not.toHaveBeenCalled()
      page.secrets.unlock()
      await auth.whenTokensKnown()
      await request
      expect([auth.isLoggedIn, auth.token, auth.refreshToken]).toEqual([true, 'tok', 'ref'])
      expect(new Headers(seen.mock.calls[0]?.[1]?.headers).get('Authorization')).toBe('Bearer tok')
    } finally {
      page.uninstall()
    }
  })

  it('a stored session whose tokens are gone signs out once that is known; a waiting request goes out without a bearer', async () => {
    const page = desktopPage()
    try {
      localStorage.setItem('user', JSON.stringify(user()))
      page.secrets.locked = true
      const auth = useAuthStore()
      await auth.loadSession()
      expect(auth.isLoggedIn).toBe(true)
      const seen = vi.spyOn(globalThis, 'fetch')
      const request = apiGet('/teams').catch(() => undefined)
      page.secrets.unlock()
      await auth.whenTokensKnown()
      await request
      expect(auth.isLoggedIn).toBe(false)
      expect(new Headers(seen.mock.calls[0]?.[1]?.headers).get('Authorization')).toBeNull()
    } finally {
      page.uninstall()
    }
  })

  it('a sign-in while the stored tokens are still being read keeps the new session', async () => {
    const page = desktopPage()
    try {
      page.secrets.values.set('token', 'old')
      localStorage.setItem('user', JSON.stringify(user()))
      page.secrets.locked = true
      const auth = useAuthStore()
      await auth.loadSession()
      const signingIn = auth.setSession('new', 'new-ref', user())
      page.secrets.unlock()
      await Promise.all([signingIn, auth.whenTokensKnown()])
      expect([auth.isLoggedIn, auth.token]).toEqual([true, 'new'])
    } finally {
      page.uninstall()
    }
  })

  it.each(['{not json', '"text"', '[]', '42'])('loadSession throws on the stored user %s', async (stored) => {
    await setStoredValue('user', stored)
    await expect(useAuthStore().loadSession()).rejects.toThrow()
  })

  it('setAvatar replaces and stores the user only on a change; absent counts as null', async () => {
    const auth = await signedIn()
    const before = auth.user
    await auth.setAvatar(undefined)
    expect(auth.user).toBe(before)
    await auth.setAvatar('https://x/a.png')
    expect(auth.user?.avatar_url).toBe('https://x/a.png')
    expect(JSON.parse((await getStoredValue('user'))!).avatar_url).toBe('https://x/a.png')
  })

  it('refreshAvatar takes the profile of the current team and ignores failures', async () => {
    const auth = await signedIn()
    service.on('GET', `/teams/${TEAM}/profile`, () => ({ avatar_url: 'https://x/b.png' }))
    await auth.refreshAvatar()
    expect(auth.user?.avatar_url).toBe('https://x/b.png')
    service.on('GET', `/teams/${TEAM}/profile`, () => json({ error: 'down' }, 500))
    await auth.refreshAvatar()
    expect(auth.user?.avatar_url).toBe('https://x/b.png')
  })

  it('the team role decides admin rights', async () => {
    const auth = await signedIn()
    const workspaces = useWorkspacesStore()
    for (const [role, admin] of [
      ['member', false],
      ['admin', true],
      ['owner', true],
    ] as const) {
      workspaces.list = [{ id: TEAM, name: 'T', role, unread: 0 }]
      expect([auth.isTeamAdmin, auth.canManageMembers]).toEqual([admin, admin])
    }
  })
})

describe('sign-out', () => {
  it('purgeLocalData runs its steps in order and keeps the stored keys', async () => {
    const auth = await signedIn()
    const chatStack = useChatStackStore()
    chatStack.openChannel('c1')
    rememberLoginRedirect('/settings/devices')
    await auth.purgeLocalData()
    expect(order).toEqual(PURGE_ORDER)
    expect([auth.token, auth.refreshToken, auth.user, useSessionStore().user]).toEqual([null, null, null, null])
    expect([chatStack.chatOpen, chatStack.everOpened, useWorkspacesStore().currentId]).toEqual([false, false, ''])
    expect(takeLoginRedirect()).toBe('')
    expect(await getStoredValue('token')).not.toBeNull()
  })

  it('logout sends the sign-out with the live token, purges and keeps only the preferences', async () => {
    const token = jwtExpiringIn(3600)
    const auth = await signedIn(token)
    await setStoredValue('locale', 'km')
    service.on('POST', '/auth/logout', () => {
      order.push('POST /auth/logout')
      return {}
    })
    const seen = vi.spyOn(globalThis, 'fetch')
    await auth.logout()
    await tick()
    const bearer = String(new Headers(seen.mock.calls.at(-1)?.[1]?.headers).get('Authorization'))
    expect(bearer).toBe(`Bearer ${token}`)
    expect(order[0]).toBe('POST /auth/logout')
    expect(order.slice(1)).toEqual(PURGE_ORDER)
    expect(await getStoredValue('token')).toBeNull()
    expect(await getStoredValue('user')).toBeNull()
    expect(await getStoredValue('locale')).toBe('km')
  })

  it('logout renews an expired access token first, without keeping the new one', async () => {
    const auth = await signedIn(jwtExpiringIn(-10))
    service.on('POST', '/auth/refresh', (body) => {
      expect(body).toEqual({ refresh_token: 'refresh-1' })
      return { token: 'fresh', refresh_token: 'refresh-2' }
    })
    const headers: (string | null)[] = []
    service.on('POST', '/auth/logout', () => ({}))
    const seen = vi.spyOn(globalThis, 'fetch')
    await auth.logout()
    await tick()
    for (const [url, init] of seen.mock.calls) {
      if (String(url).endsWith('/auth/logout')) headers.push(new Headers(init?.headers).get('Authorization'))
    }
    expect(headers).toEqual(['Bearer fresh'])
    expect(service.writes()).toEqual(['POST /auth/refresh', 'POST /auth/logout'])
    expect([await getStoredValue('token'), await getStoredValue('refreshToken')]).toEqual([null, null])
  })

  it('logout finishes locally when the service cannot be reached', async () => {
    const auth = await signedIn(jwtExpiringIn(-10))
    service.on('POST', '/auth/refresh', () => {
      throw new Error('down')
    })
    await auth.logout()
    await tick()
    expect([auth.isLoggedIn, await getStoredValue('token')]).toEqual([false, null])
  })
})

describe('team switch', () => {
  it('any switch resets the team-bound stores and drops the unsent frames, with no hand-made wiring', async () => {
    const auth = await signedIn()
    const workspaces = useWorkspacesStore()
    workspaces.list = [
      { id: TEAM, name: 'One', role: 'member', unread: 0 },
      { id: 't2', name: 'Two', role: 'member', unread: 0 },
    ]
    const channels = useChannelsStore()
    channels.channels = [channel('c1')]
    const chatStack = useChatStackStore()
    chatStack.openChannel('c1')
    sendSocketMessage({ type: 'send_message', payload: { temp_id: 'x' } })
    workspaces.switchTo('t2')
    expect([channels.channels, chatStack.chatOpen, workspaces.currentId]).toEqual([[], false, 't2'])
    expect(order).toContain('wipeMessageCache')
    const ws = await openSocket('t2')
    expect(ws.frames()).toEqual([])
    expect(auth.isLoggedIn).toBe(true)
  })
})

describe('sign-in redirect', () => {
  it('is taken once', () => {
    rememberLoginRedirect('/settings/devices?x=1')
    expect(takeLoginRedirect()).toBe('/settings/devices?x=1')
    expect(takeLoginRedirect()).toBe('')
  })
})
