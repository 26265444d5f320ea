import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  clearStoredValues,
  getStoredValue,
  hasPageStoredValue,
  listWorkspaceKeys,
  makeActiveChannelKey,
  makeChannelsKey,
  makeFilesChannelKey,
  makeInboxKey,
  makeLastReadSeqKey,
  makeSendQueueKey,
  removeStoredValue,
  resetStorageState,
  SECRET_STORE_PATIENCE_MS,
  secretStoreRefused,
  setStoredValue,
  STALE_SECRETS_KEY,
} from '@/services/storage'
import { apiGet } from '@/services/api'
import { ensureFreshToken } from '@/services/session'
import { desktopPage, json, jwtExpiringIn, stubFetch, webPage, type DesktopPage } from '@/services/__tests__/helpers'

describe('key builders', () => {
  it.each([
    [makeActiveChannelKey('t1', 'u1'), 'orvendal_active_channel:t1:u1'],
    [makeChannelsKey('t1', 'u1'), 'orvendal_channels:t1:u1'],
    [makeFilesChannelKey('t1', 'u1'), 'orvendal_files_channel:t1:u1'],
    [makeInboxKey('t1', 'u1'), 'orvendal_inbox:t1:u1'],
    [makeLastReadSeqKey('t1'), 'orvendal_last_read_seq:t1'],
    [makeSendQueueKey('t1'), 'orvendal_queue_v3:t1'],
  ])('%s', (built, expected) => {
    expect(built).toBe(expected)
  })

  it('lists the six workspace keys in their fixed order', () => {
    expect(listWorkspaceKeys('T', 'U')).toEqual([
      'orvendal_active_channel:T:U',
      'orvendal_channels:T:U',
      'orvendal_files_channel:T:U',
      'orvendal_inbox:T:U',
      'orvendal_last_read_seq:T',
      'orvendal_queue_v3:T',
    ])
  })
})

describe('preference store on the web', () => {
  afterEach(() => {
    vi.restoreAllMocks()
    webPage()
  })

  it('reads back a value whose persistent write failed, and still rejects the write', async () => {
    webPage()
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota exceeded')
    })
    await expect(setStoredValue('sidebar_collapsed', 'true')).rejects.toThrow('quota exceeded')
    expect(await getStoredValue('sidebar_collapsed')).toBe('true')
    setItem.mockRestore()
  })

  it('answers at once whether page storage holds a value, but never for the tokens', async () => {
    webPage()
    localStorage.setItem('user', '{"id":"u1"}')
    localStorage.setItem('token', 'abc')
    expect([hasPageStoredValue('user'), hasPageStoredValue('token'), hasPageStoredValue('locale')]).toEqual([
      true,
      false,
      false,
    ])
    // What this page wrote or removed counts at once.
    await removeStoredValue('user')
    await setStoredValue('locale', 'km')
    expect([hasPageStoredValue('user'), hasPageStoredValue('locale')]).toEqual([false, true])
  })

  it('keeps tokens in page storage where there is no desktop shell', async () => {
    webPage()
    await setStoredValue('token', 'abc')
    expect(localStorage.getItem('token')).toBe('abc')
  })

  it('removes from memory and page storage, and clear empties both', async () => {
    webPage()
    await setStoredValue('a', '1')
    await setStoredValue('b', '2')
    localStorage.setItem('theme', 'light')
    await removeStoredValue('a')
    expect(await getStoredValue('a')).toBeNull()
    await clearStoredValues()
    expect(await getStoredValue('b')).toBeNull()
    expect(localStorage.getItem('theme')).toBeNull()
  })
})

describe('session tokens in the desktop shell', () => {
  let page: DesktopPage
  afterEach(() => page.uninstall())

  it('go to the secret store, never to page storage, and clearing removes them', async () => {
    page = desktopPage()
    await setStoredValue('token', 'access-1')
    await setStoredValue('refreshToken', 'refresh-1')
    await setStoredValue('theme', 'dark')
    expect(page.secrets.values).toEqual(
      new Map([
        ['token', 'access-1'],
        ['refreshToken', 'refresh-1'],
      ]),
    )
    expect(localStorage.getItem('token')).toBeNull()
    expect(localStorage.getItem('refreshToken')).toBeNull()
    expect(localStorage.getItem('theme')).toBe('dark')

    await clearStoredValues()
    expect(page.secrets.values.size).toBe(0)
    expect(await getStoredValue('token')).toBeNull()
  })

  it('moves a plain token left by an earlier version into the secret store on first read', async () => {
    page = desktopPage()
    localStorage.setItem('refreshToken', 'old-plain')
    expect(await getStoredValue('refreshToken')).toBe('old-plain')
    expect(page.secrets.values.get('refreshToken')).toBe('old-plain')
    expect(localStorage.getItem('refreshToken')).toBeNull()
  })

  it('fall back to page storage when no secret store answers, logging that once', async () => {
    page = desktopPage()
    page.secrets.error = 'secret service unavailable'
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await setStoredValue('token', 'access-2')
    await setStoredValue('refreshToken', 'refresh-2')
    expect(localStorage.getItem('token')).toBe('access-2')
    expect(localStorage.getItem('refreshToken')).toBe('refresh-2')
    expect(warn).toHaveBeenCalledTimes(1)
    expect(String(warn.mock.calls[0])).not.toContain('access-2')
  })

  it('go on without a locked keyring whose prompt nobody answers, and move there once it opens', async () => {
    vi.useFakeTimers()
    page = desktopPage()
    page.secrets.locked = true
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(console, 'info').mockImplementation(() => {})
    const written = Promise.all([setStoredValue('token', 'access-3'), setStoredValue('refreshToken', 'refresh-3')])
    await vi.advanceTimersByTimeAsync(SECRET_STORE_PATIENCE_MS)
    await written
    expect(secretStoreRefused()).toBe(true)
    expect(await getStoredValue('token')).toBe('access-3')
    expect([localStorage.getItem('token'), localStorage.getItem('refreshToken')]).toEqual(['access-3', 'refresh-3'])
    expect(warn.mock.calls.flat().join(' ')).not.toMatch(/access-3|refresh-3/)

    // A refresh while it is still locked goes to page storage; the store gets the newest token once it opens.
    await setStoredValue('token', 'access-4')
    page.secrets.unlock()
    await vi.waitFor(() => expect(localStorage.getItem('refreshToken')).toBeNull())
    expect(localStorage.getItem('token')).toBeNull()
    expect(page.secrets.values).toEqual(
      new Map([
        ['token', 'access-4'],
        ['refreshToken', 'refresh-3'],
      ]),
    )
    expect(secretStoreRefused()).toBe(false)
    vi.useRealTimers()
  })

  it('are read from the secret store once after a reload, and again only after a write', async () => {
    page = desktopPage()
    const token = jwtExpiringIn(3600)
    page.secrets.values.set('token', token)
    stubFetch(() => json({}))
    const reads = (key: string) =>
      page.bridge.callsOf('plugin:secrets|get').filter((a) => (a as { key: string }).key === key).length

    await Promise.all([apiGet('/a'), apiGet('/b'), ensureFreshToken()])
    await apiGet('/c')
    expect(await getStoredValue('refreshToken')).toBeNull()
    expect(await getStoredValue('refreshToken')).toBeNull()
    expect(reads('token')).toBe(1)
    expect(reads('refreshToken')).toBe(1)

    await setStoredValue('token', 'next')
    expect(await getStoredValue('token')).toBe('next')
    expect(reads('token')).toBe(1)
    vi.unstubAllGlobals()
  })

  it('a sign-out that cannot remove them records it, and the next start removes them before any read', async () => {
    page = desktopPage()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const info = vi.spyOn(console, 'info').mockImplementation(() => {})
    await setStoredValue('token', 'access-ended')
    await setStoredValue('refreshToken', 'refresh-ended')
    page.secrets.error = 'the keyring is locked'
    await clearStoredValues()
    expect(page.secrets.values.size).toBe(2)
    expect(JSON.parse(localStorage.getItem(STALE_SECRETS_KEY) ?? '[]')).toEqual(['token', 'refreshToken'])
    const logged = warn.mock.calls.map((c) => c.map(String).join(' ')).join('\n')
    expect(logged).toMatch(/could not remove the session tokens/)
    expect(logged).not.toMatch(/access-ended|refresh-ended/)

    // The next start, with the keyring still locked: the ended session's tokens are not used.
    resetStorageState()
    expect(await getStoredValue('token')).toBeNull()
    expect(localStorage.getItem(STALE_SECRETS_KEY)).not.toBeNull()

    // The start after that, with the keyring open: they are removed before anything is read.
    resetStorageState()
    page.secrets.error = null
    expect(await getStoredValue('refreshToken')).toBeNull()
    expect(await getStoredValue('token')).toBeNull()
    expect(page.secrets.values.size).toBe(0)
    expect(localStorage.getItem(STALE_SECRETS_KEY)).toBeNull()
    expect(info).toHaveBeenCalledWith(expect.stringMatching(/removed the session tokens/))
  })
})
