import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  clearStoredValues,
  getStoredValue,
  listWorkspaceKeys,
  makeActiveChannelKey,
  makeChannelsKey,
  makeFilesChannelKey,
  makeInboxKey,
  makeLastReadSeqKey,
  makeSendQueueKey,
  removeStoredValue,
  setStoredValue,
} from '../storage'
import { desktopPage, webPage, type DesktopPage } from './helpers'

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
})
