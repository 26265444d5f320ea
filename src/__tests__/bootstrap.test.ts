// The start-up routine on an Android phone: before the application mounts, it
// asks the app's own plugin whether the keyboard overlays the page and, when it
// does, lets the page follow the keyboard's height.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetKeyboardInset } from '@/composables/conversation/keyboardInset'

const native = vi.hoisted(() => ({
  managed: true as boolean | 'fails',
  keyboard: new Map<string, (info?: { keyboardHeight: number }) => void>(),
  mountedWithInset: null as boolean | null,
  native: false,
  splash: 'shown' as 'shown' | 'hidden' | 'fails',
  mountedAtHide: null as boolean | null,
}))

vi.mock('@capacitor/core', async (importOriginal) => {
  const actual = await importOriginal<typeof import('@capacitor/core')>()
  const plugins: Record<string, unknown> = {
    WindowInsets: {
      getState: async () => {
        if (native.managed === 'fails') throw new Error('not implemented')
        return { managed: native.managed }
      },
    },
    SplashScreen: {
      hide: async () => {
        native.mountedAtHide = document.getElementById('app')!.childElementCount > 0
        if (native.splash === 'fails') throw new Error('not implemented')
        native.splash = 'hidden'
      },
    },
    Keyboard: {
      addListener: async (event: string, fn: (info?: { keyboardHeight: number }) => void) => {
        native.keyboard.set(event, fn)
        return { remove: async () => undefined }
      },
    },
  }
  return {
    ...actual,
    // The phone's platform name; the rest of the runtime stays the web page's.
    Capacitor: new Proxy(actual.Capacitor, {
      get: (target, key) =>
        key === 'getPlatform'
          ? () => 'android'
          : key === 'isNativePlatform'
            ? () => native.native
            : Reflect.get(target, key),
    }),
    registerPlugin: (name: string, impl?: object) =>
      plugins[name] ?? actual.registerPlugin(name, impl as Parameters<typeof actual.registerPlugin>[1]),
  }
})

const VIEWPORT = 'width=device-width, initial-scale=1.0, viewport-fit=cover'
const viewport = () => document.querySelector<HTMLMetaElement>('meta[name="viewport"]')!.content
const inset = () => document.documentElement.style.getPropertyValue('--keyboard-inset')

beforeEach(() => {
  resetKeyboardInset()
  native.keyboard.clear()
  native.mountedWithInset = null
  native.native = false
  native.splash = 'shown'
  native.mountedAtHide = null
  document.head.innerHTML = `<meta name="viewport" content="${VIEWPORT}">`
  document.body.innerHTML = '<div id="app"></div>'
  document.documentElement.style.removeProperty('--keyboard-inset')
  // Whether the keyboard handling was in place when the application first drew.
  new MutationObserver((_, observer) => {
    native.mountedWithInset = native.keyboard.size > 0
    observer.disconnect()
  }).observe(document.getElementById('app')!, { childList: true })
  vi.spyOn(console, 'info').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})
afterEach(() => vi.restoreAllMocks())

describe('start-up on Android', () => {
  it('with insets the app manages, the page follows the keyboard before the first screen shows', async () => {
    native.managed = true
    const { bootstrapApp } = await import('@/bootstrap')
    await bootstrapApp()
    expect(document.documentElement.dataset.platform).toBe('android')
    expect(viewport()).toBe(`${VIEWPORT}, interactive-widget=overlays-content`)
    expect(native.mountedWithInset).toBe(true)
    native.keyboard.get('keyboardWillShow')!({ keyboardHeight: 312 })
    expect(inset()).toBe('312px')
    native.keyboard.get('keyboardWillHide')!()
    expect(inset()).toBe('0px')
  })

  it.each([
    ['the system lays the app out', false],
    ['the plugin fails', 'fails' as const],
  ])('when %s, the page is left to the system', async (_, managed) => {
    native.managed = managed
    const { bootstrapApp } = await import('@/bootstrap')
    await bootstrapApp()
    expect(document.querySelector('#app')!.childElementCount).toBeGreaterThan(0)
    expect([viewport(), native.keyboard.size]).toEqual([VIEWPORT, 0])
  })
})

describe('the launch picture on a phone', () => {
  it.each([
    ['is hidden once the first screen is drawn', 'shown' as const, 'hidden', 0],
    ['that cannot be hidden only warns', 'fails' as const, 'fails', 1],
  ])('%s', async (_, splash, after, warnings) => {
    native.native = true
    native.splash = splash
    const warn = vi.mocked(console.warn)
    const { bootstrapApp } = await import('@/bootstrap')
    await bootstrapApp()
    await vi.waitFor(() => expect(native.mountedAtHide).toBe(true))
    expect(native.splash).toBe(after)
    expect(warn.mock.calls.filter(([text]) => text === 'SplashScreen hide failed')).toHaveLength(warnings)
  })

  it('is not asked for outside the mobile runtime', async () => {
    const { bootstrapApp } = await import('@/bootstrap')
    await bootstrapApp()
    expect(native.mountedAtHide).toBeNull()
  })
})
