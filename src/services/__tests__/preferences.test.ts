import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { normalizeColor } from '@/utils/color'
import { useWideLayout } from '@/services/platform'
import {
  clearStorageKeepingPreferences,
  getPreferredLanguage,
  isLeftAligned,
  loadMessageAlignment,
  loadNotificationsEnabled,
  loadPreferredLanguage,
  resetDisplayPreferences,
} from '@/services/displayPreferences'
import { getStoredValue, setStoredValue } from '@/services/storage'
import { initTheme, setThemePreference } from '@/services/theme'
import { webPage } from '@/services/__tests__/helpers'

/** A controllable "(prefers-color-scheme: ...)" media query. */
function fakeColorScheme(dark: boolean) {
  const listeners = new Set<() => void>()
  const state = { dark }
  vi.stubGlobal('matchMedia', (query: string) => ({
    get matches() {
      return query.includes('dark') ? state.dark : query.includes('light') ? !state.dark : false
    },
    media: query,
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  }))
  return {
    listeners,
    set(next: boolean) {
      state.dark = next
      for (const l of [...listeners]) l()
    },
  }
}

beforeEach(() => {
  webPage()
  resetDisplayPreferences()
  document.documentElement.removeAttribute('data-theme')
})
afterEach(() => vi.unstubAllGlobals())

describe('colour texts', () => {
  it.each([
    ['#abc', '#aabbcc'],
    ['#abcd', '#aabbcc'],
    ['  #A1B2C3  ', '#a1b2c3'],
    ['#a1b2c3ff', '#a1b2c3'],
    ['#12345', null],
    ['#ggg', null],
    ['', null],
    ['rgb(300, -1, 20)', null],
    ['rgb(300 10 20 / 50%)', '#ff0a14'],
    ['rgba(1.4, 2.6, 3, 0.5)', '#010303'],
    ['rgb(1, 2)', null],
    ['hsl(0 0% 0%)', null],
  ])('%j reads as %j', (text, expected) => {
    expect(normalizeColor(text)).toBe(expected)
  })
})

describe('pre-paint script of the page', () => {
  const page = readFileSync(resolve(__dirname, '../../../index.html'), 'utf8')
  const script = /<script>([\s\S]*?)<\/script>/.exec(page)?.[1] ?? ''

  it.each([
    [null, false, 'dark'],
    ['', false, 'dark'],
    ['light', true, 'light'],
    ['system', true, 'dark'],
    ['system', false, 'light'],
  ])('stored %j with a dark system %s paints %s', (stored, dark, expected) => {
    if (stored !== null) localStorage.setItem('theme', stored)
    fakeColorScheme(dark)
    new Function(script)()
    expect(document.documentElement.dataset.theme).toBe(expected)
  })

  it('paints dark when page storage throws', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementationOnce(() => {
      throw new Error('denied')
    })
    new Function(script)()
    expect(document.documentElement.dataset.theme).toBe('dark')
  })
})

describe('theme service', () => {
  it('follows the system while the preference is "system", and stops after the user chose dark', async () => {
    const scheme = fakeColorScheme(true)
    await setStoredValue('theme', 'system')
    expect(await initTheme()).toBe('system')
    expect(document.documentElement.dataset.theme).toBe('dark')
    scheme.set(false)
    expect(document.documentElement.dataset.theme).toBe('light')

    await setThemePreference('dark')
    expect(scheme.listeners.size).toBe(0)
    scheme.set(false)
    expect(document.documentElement.dataset.theme).toBe('dark')
    expect(localStorage.getItem('theme')).toBe('dark')
  })

  it('treats an unknown stored theme as dark', async () => {
    await setStoredValue('theme', 'purple')
    expect(await initTheme()).toBe('dark')
  })
})

describe('display preferences', () => {
  it.each([
    [null, false, false],
    [null, true, true],
    ['left', false, true],
    ['bubbles', true, false],
    ['sideways', true, true],
  ])('stored alignment %j on a wide=%s window is left-aligned: %s', async (stored, wide, expected) => {
    if (stored) await setStoredValue('message_alignment', stored)
    await loadMessageAlignment()
    expect(isLeftAligned(wide)).toBe(expected)
  })

  it.each([
    [null, null, 'en'],
    ['fr', 'km', 'km'],
    ['zh', 'km', 'zh'],
    [null, 'de', 'en'],
  ])('preferred language %j with locale %j gives %s', async (lang, locale, expected) => {
    if (lang) await setStoredValue('preferred_language', lang)
    if (locale) await setStoredValue('locale', locale)
    await loadPreferredLanguage()
    expect(getPreferredLanguage()).toBe(expected)
  })

  it.each([
    [null, true],
    ['true', true],
    ['no', true],
    ['FALSE', true],
    ['false', false],
  ])('notifications flag %j reads as %s', async (stored, expected) => {
    if (stored !== null) await setStoredValue('notifications_enabled', stored)
    expect(await loadNotificationsEnabled()).toBe(expected)
  })
})

describe('wide layout', () => {
  it('follows the media query while its scope lives and stops listening when the scope ends', () => {
    const listeners = new Set<(e: { matches: boolean }) => void>()
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: false,
      media: query,
      addEventListener: (_: string, l: (e: { matches: boolean }) => void) => listeners.add(l),
      removeEventListener: (_: string, l: (e: { matches: boolean }) => void) => listeners.delete(l),
    }))
    const scope = effectScope()
    const wide = scope.run(() => useWideLayout())!
    expect(wide.value).toBe(false)
    for (const l of listeners) l({ matches: true })
    expect(wide.value).toBe(true)
    scope.stop()
    expect(listeners.size).toBe(0)
  })
})

describe('preference-preserving wipe', () => {
  it('keeps the five preferences and erases everything else', async () => {
    fakeColorScheme(true)
    const kept = {
      notifications_enabled: 'false',
      theme: 'light',
      message_alignment: 'left',
      locale: 'xx-custom',
      preferred_language: 'km',
    }
    for (const [k, v] of Object.entries(kept)) await setStoredValue(k, v)
    const erased = ['token', 'refreshToken', 'user', 'orvendal_queue_v3:t1', 'orvendal_channels:t1:u1', 'recent_emojis']
    for (const k of erased) await setStoredValue(k, 'x')

    await clearStorageKeepingPreferences()

    for (const [k, v] of Object.entries(kept)) expect(await getStoredValue(k)).toBe(v)
    for (const k of erased) expect(await getStoredValue(k)).toBeNull()
    expect(localStorage.getItem('theme')).toBe('light')
  })

  it('leaves an alignment that was never chosen unset, and writes back a missing theme as dark', async () => {
    fakeColorScheme(true)
    await setStoredValue('token', 'x')
    await clearStorageKeepingPreferences()
    expect(await getStoredValue('message_alignment')).toBeNull()
    expect(await getStoredValue('preferred_language')).toBeNull()
    expect(await getStoredValue('theme')).toBe('dark')
    expect(await getStoredValue('notifications_enabled')).toBe('true')
  })
})
