import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetDesktopNotifications } from '@/services/desktopNotifications'
import {
  isAttentive,
  isDesktopInBackground,
  onAttentionChange,
  onBackground,
  onForeground,
  onWake,
  resetLifecycle,
} from '@/services/lifecycle'
import { getConnectionType, initNetworkStatus, isOnline, onNetworkChange, resetNetworkStatus } from '@/services/network'
import { desktopPage, webPage, type DesktopPage } from '@/services/__tests__/helpers'

const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms)

beforeEach(() => {
  vi.useFakeTimers()
  resetDesktopNotifications()
  resetLifecycle()
})
afterEach(() => {
  resetLifecycle()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('attention', () => {
  beforeEach(() => webPage())

  it('lapses at the first tick between 120 and 135 s after the last input, and one key brings it back', async () => {
    const changes: [number, boolean][] = []
    const start = Date.now()
    onAttentionChange((a) => changes.push([Date.now() - start, a]))
    await tick(100_000)
    document.dispatchEvent(new Event('pointermove')) // within the window: no listener call
    expect(changes).toEqual([])
    const lastInput = Date.now() - start
    await tick(140_000)
    expect(changes).toHaveLength(1)
    const [at, attentive] = changes[0]
    expect(attentive).toBe(false)
    expect(at - lastInput).toBeGreaterThanOrEqual(120_000)
    expect(at - lastInput).toBeLessThanOrEqual(135_000)
    document.dispatchEvent(new KeyboardEvent('keydown'))
    expect(changes[1]).toEqual([expect.any(Number), true])
    expect(isAttentive()).toBe(true)
  })

  it('reports one wake with the gap after the device slept for ten minutes', async () => {
    const wakes: number[] = []
    onWake((gap) => wakes.push(gap))
    await tick(15_000)
    vi.setSystemTime(Date.now() + 600_000)
    await tick(15_000)
    await tick(45_000)
    expect(wakes).toHaveLength(1)
    expect(wakes[0]).toBeGreaterThanOrEqual(600_000)
    expect(wakes[0]).toBeLessThan(620_000)
  })

  it('contains a throwing listener', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const seen: boolean[] = []
    onAttentionChange(() => {
      throw new Error('x')
    })
    onAttentionChange((a) => seen.push(a))
    await tick(135_000)
    expect(seen).toEqual([false])
  })
})

describe('foreground and background in the desktop shell', () => {
  let page: DesktopPage
  beforeEach(() => {
    page = desktopPage()
  })
  afterEach(() => page.uninstall())

  it('losing the window focus is background although visible; coming back reports the time away', async () => {
    const events: unknown[] = []
    onBackground((e) => events.push(['bg', e]))
    onForeground((e) => events.push(['fg', e]))
    await tick(0)
    page.window.setFocused(false)
    expect(isDesktopInBackground()).toBe(true)
    await tick(8_000)
    page.window.setFocused(true)
    page.window.setFocused(true)
    expect(events).toEqual([
      ['bg', { source: 'window-focus', immediate: false }],
      ['fg', { source: 'window-focus', awayMs: 8_000 }],
    ])
  })
})

describe('network status', () => {
  beforeEach(() => {
    webPage()
    resetNetworkStatus()
  })

  it('is online with an unknown type before initialisation', () => {
    expect([isOnline(), getConnectionType()]).toEqual([true, 'unknown'])
  })

  it('starts from the browser flag and follows its events', async () => {
    vi.stubGlobal('navigator', { ...navigator, onLine: true })
    await initNetworkStatus()
    const seen: boolean[] = []
    onNetworkChange((c) => seen.push(c))
    window.dispatchEvent(new Event('offline'))
    expect([isOnline(), getConnectionType()]).toEqual([false, 'none'])
    window.dispatchEvent(new Event('online'))
    expect(seen).toEqual([false, true])
    expect(getConnectionType()).toBe('wifi')
  })
})
