import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { Capacitor } from '@capacitor/core'
import { Browser } from '@capacitor/browser'
import { openExternalUrl } from '../externalLinks'
import { desktopPage, webPage, type DesktopPage } from './helpers'

vi.mock('@capacitor/browser', () => ({ Browser: { open: vi.fn(async () => {}) } }))

let warn: ReturnType<typeof vi.spyOn>
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.mocked(Browser.open).mockReset()
})

describe('opening links outside the app', () => {
  let page: DesktopPage
  beforeEach(() => {
    page = desktopPage()
  })
  afterEach(() => page.uninstall())

  it.each([['javascript:alert(1)'], ['data:text/html,<script>x</script>'], ['  '], ['vbscript:msgbox']])(
    'refuses %j before any browser sees it',
    async (text) => {
      const open = vi.spyOn(window, 'open')
      expect(await openExternalUrl(text)).toBe(false)
      expect(page.notifications.openedUrls).toEqual([])
      expect(open).not.toHaveBeenCalled()
      expect(warn).toHaveBeenCalledWith('[in-app-browser]', 'refusing to open')
    },
  )

  it('hands http(s) links to the system browser through the shell', async () => {
    expect(await openExternalUrl(' example.com/a?b=1 ')).toBe(true)
    expect(page.notifications.openedUrls).toEqual(['https://example.com/a?b=1'])
  })

  it('falls back to a new window when the shell refuses', async () => {
    page.bridge.handle('plugin:opener|open_url', () => {
      throw 'not allowed'
    })
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    expect(await openExternalUrl('https://a.io')).toBe(true)
    expect(warn).toHaveBeenCalledWith('[in-app-browser]', 'desktop open failed', expect.any(Error))
    expect(open).toHaveBeenCalledWith('https://a.io/', '_blank', 'noopener,noreferrer')
  })
})

describe('outside the desktop shell', () => {
  beforeEach(() => webPage())

  it('a web page opens a new window without opener or referrer', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    expect(await openExternalUrl('http://a.io/x')).toBe(true)
    expect(open).toHaveBeenCalledWith('http://a.io/x', '_blank', 'noopener,noreferrer')
  })

  it('the mobile runtime uses its in-app browser, full screen', async () => {
    vi.spyOn(Capacitor, 'isNativePlatform').mockReturnValue(true)
    const open = vi.spyOn(window, 'open')
    expect(await openExternalUrl('a.io')).toBe(true)
    expect(Browser.open).toHaveBeenCalledWith(
      expect.objectContaining({ url: 'https://a.io/', presentationStyle: 'fullscreen' }),
    )
    expect(open).not.toHaveBeenCalled()
  })
})
