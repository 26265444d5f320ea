// The colour theme: stored preference, the resolved palette on the root element,
// and following the system scheme while the preference is "system". The page's
// pre-paint script (index.html) uses the same key and default.
import { Capacitor, SystemBars, SystemBarsStyle, registerPlugin } from '@capacitor/core'
import { normalizeColor } from '@/utils/color'
import { isNativePlatform } from '@/services/platform'
import { STORAGE_KEYS, getStoredValue, setStoredValue } from '@/services/storage'

export type ThemePreference = 'light' | 'dark' | 'system'
export type ResolvedTheme = 'light' | 'dark'

const DEFAULT_THEME: ThemePreference = 'dark'
const DARK_QUERY = '(prefers-color-scheme: dark)'

let preference: ThemePreference = DEFAULT_THEME
let systemQuery: MediaQueryList | null = null

function isThemePreference(v: unknown): v is ThemePreference {
  return v === 'light' || v === 'dark' || v === 'system'
}

function darkQuery(): MediaQueryList | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null
  try {
    return window.matchMedia(DARK_QUERY)
  } catch {
    return null
  }
}

export function resolveTheme(pref: ThemePreference): ResolvedTheme {
  if (pref !== 'system') return pref
  const q = darkQuery()
  return !q || q.matches ? 'dark' : 'light'
}

function copyToPageStorage(pref: ThemePreference): void {
  try {
    localStorage.setItem(STORAGE_KEYS.theme, pref)
  } catch {
    // The pre-paint script then falls back to dark for one start.
  }
}

/** The page's `--color-<name>` custom property as "#rrggbb", or null. */
export function readThemeColor(name: string): string | null {
  if (typeof document === 'undefined') return null
  const root = document.documentElement
  const prop = `--color-${name}`
  let text: string
  try {
    text = getComputedStyle(root).getPropertyValue(prop)
  } catch {
    text = ''
  }
  if (text.trim() === '') text = root.style.getPropertyValue(prop)
  return normalizeColor(text)
}

interface WindowChromePlugin {
  setBarsColor(options: { color: string }): Promise<void>
}
let windowChrome: WindowChromePlugin | null = null

async function applyNativeBars(theme: ResolvedTheme): Promise<void> {
  try {
    await SystemBars.setStyle({ style: theme === 'dark' ? SystemBarsStyle.Dark : SystemBarsStyle.Light })
  } catch {
    // Bars keep their previous style.
  }
  if (Capacitor.getPlatform() !== 'android') return
  try {
    windowChrome ??= registerPlugin<WindowChromePlugin>('WindowChrome')
    const color = readThemeColor('background')
    if (color) await windowChrome.setBarsColor({ color })
  } catch {
    // Bars keep their previous colour.
  }
}

function applyTheme(theme: ResolvedTheme): void {
  if (typeof document === 'undefined') return
  document.documentElement.dataset.theme = theme
  const meta = document.querySelector('meta[name="theme-color"]')
  const background = readThemeColor('background')
  if (meta && background) meta.setAttribute('content', background)
  if (isNativePlatform()) void applyNativeBars(theme)
}

function onSystemChange(): void {
  if (preference === 'system') applyTheme(resolveTheme('system'))
}

function followSystem(follow: boolean): void {
  if (follow && !systemQuery) {
    systemQuery = darkQuery()
    systemQuery?.addEventListener('change', onSystemChange)
  } else if (!follow && systemQuery) {
    systemQuery.removeEventListener('change', onSystemChange)
    systemQuery = null
  }
}

function usePreference(pref: ThemePreference): void {
  preference = pref
  copyToPageStorage(pref)
  followSystem(pref === 'system')
  applyTheme(resolveTheme(pref))
}

/** Boot step: read, apply and return the stored preference. */
export async function initTheme(): Promise<ThemePreference> {
  const stored = await getStoredValue(STORAGE_KEYS.theme)
  usePreference(isThemePreference(stored) ? stored : DEFAULT_THEME)
  return preference
}

export function getThemePreference(): ThemePreference {
  return preference
}

/** Applies at once, then stores. */
export async function setThemePreference(pref: ThemePreference): Promise<void> {
  usePreference(pref)
  await setStoredValue(STORAGE_KEYS.theme, pref)
}
