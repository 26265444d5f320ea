import { describe, expect, it } from 'vitest'
import { describeDevice, describeMobileModel, detectBrowserName, detectOsName } from '../describeDevice'

const EDGE_WINDOWS =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36 Edg/124.0'
const CHROME_ANDROID =
  'Mozilla/5.0 (Linux; Android 14; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36'
const PIXEL = 'Mozilla/5.0 (Linux; Android 14; Pixel 8 Build/AP1A.240405.002; wv) AppleWebKit/537.36'
const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko)'
const IPAD_MAJOR = 'Mozilla/5.0 (iPad; CPU OS 16 like Mac OS X) AppleWebKit/605.1.15'
const LINUX_SHELL = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)'
const FIREFOX_MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14.4; rv:125.0) Gecko/20100101 Firefox/125.0'
const OPERA_CROS = 'Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 Chrome/124.0 Safari/537.36 OPR/109.0'

describe('describeDevice', () => {
  it.each([
    ['web', EDGE_WINDOWS, 'Edge · Windows', 'web'],
    ['web', CHROME_ANDROID, 'Chrome · Android', 'web'],
    ['web', FIREFOX_MAC, 'Firefox · macOS', 'web'],
    ['web', OPERA_CROS, 'Opera · ChromeOS', 'web'],
    ['web', 'Mozilla/5.0 (X11; Linux x86_64)', 'Linux', 'web'],
    ['web', 'curl/8.0', null, 'web'],
    ['android', PIXEL, 'Pixel 8 · Android 14', 'phone'],
    ['android', CHROME_ANDROID, 'Android 14', 'phone'],
    ['ios', IPHONE, 'iPhone · iOS 17.4', 'phone'],
    ['ios', IPAD_MAJOR, 'iPad · iOS 16', 'phone'],
    ['ios', 'something else', null, 'phone'],
    ['desktop', LINUX_SHELL, 'Linux', 'desktop'],
    ['desktop', 'unrecognised agent', null, 'desktop'],
  ])('%s %s -> %s', (platform, agent, name, kind) => {
    expect(describeDevice(platform, agent)).toEqual({ name, kind })
  })

  it('reads the parts on their own', () => {
    expect(describeMobileModel('Mozilla/5.0 (Linux; Android 13.1)')).toBe('Android 13.1')
    expect(detectOsName(IPHONE)).toBe('iOS') // before macOS, whose words an iPhone's agent also has
    expect(detectBrowserName(EDGE_WINDOWS)).toBe('Edge')
    expect(detectBrowserName('Mozilla/5.0 Safari/605.1')).toBe('Safari')
    expect(detectBrowserName(LINUX_SHELL)).toBeNull()
  })
})
