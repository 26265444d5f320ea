// Display preferences (message alignment, translation language, notifications)
// and the wipe that keeps them when everything else stored is erased.
import { readonly, ref, watch, type Ref } from 'vue'
import type { AppI18n } from '@/locales'
import { getErrorMessage } from '@/services/errors'
import { matchesWideLayout } from '@/services/platform'
import { STORAGE_KEYS, clearStoredValues, getStoredValue, setStoredValue } from '@/services/storage'
import { initTheme, setThemePreference } from '@/services/theme'

export type MessageAlignment = 'bubbles' | 'left'
export type PreferredLanguage = 'en' | 'zh' | 'km'

const LANGUAGES: readonly string[] = ['en', 'zh', 'km']

function isLanguage(v: unknown): v is PreferredLanguage {
  return typeof v === 'string' && LANGUAGES.includes(v)
}

const alignment = ref<MessageAlignment | null>(null)
const explicitLanguage = ref<PreferredLanguage | null>(null)
let fallbackLanguage: PreferredLanguage = 'en'
let notificationsEnabled = true

// --- message alignment ---

export async function loadMessageAlignment(): Promise<MessageAlignment | null> {
  const stored = await getStoredValue(STORAGE_KEYS.messageAlignment)
  alignment.value = stored === 'bubbles' || stored === 'left' ? stored : null
  return alignment.value
}

/**
 * The stored alignment, read-only. Screens that lay out messages hand it to
 * `isLeftAligned` in a computed, so a choice made in the settings moves the
 * bubbles at once.
 */
export function useMessageAlignment(): Readonly<Ref<MessageAlignment | null>> {
  return readonly(alignment)
}

/** Left-aligned layout: the chosen alignment (by default the stored one), else the wide layout. */
export function isLeftAligned(
  wide: boolean = matchesWideLayout(),
  chosen: MessageAlignment | null = alignment.value,
): boolean {
  if (chosen === 'left') return true
  if (chosen === 'bubbles') return false
  return wide
}

export async function setMessageAlignment(value: MessageAlignment): Promise<void> {
  alignment.value = value
  await setStoredValue(STORAGE_KEYS.messageAlignment, value)
}

// --- translation language ---

export async function loadPreferredLanguage(): Promise<PreferredLanguage | null> {
  const [stored, locale] = await Promise.all([
    getStoredValue(STORAGE_KEYS.preferredLanguage),
    getStoredValue(STORAGE_KEYS.locale),
  ])
  explicitLanguage.value = isLanguage(stored) ? stored : null
  if (isLanguage(locale)) fallbackLanguage = locale
  return explicitLanguage.value
}

export function usePreferredLanguage(): Readonly<Ref<PreferredLanguage | null>> {
  return readonly(explicitLanguage)
}

export function getPreferredLanguage(): PreferredLanguage {
  return explicitLanguage.value ?? fallbackLanguage
}

export async function setPreferredLanguage(code: PreferredLanguage): Promise<void> {
  explicitLanguage.value = code
  await setStoredValue(STORAGE_KEYS.preferredLanguage, code)
}

/** The user-interface locale changed; a supported one becomes the fallback. */
export function noteUiLocale(locale: string): void {
  if (isLanguage(locale)) fallbackLanguage = locale
}

/**
 * Stores every later change of the interface language under "locale" and hands
 * it to the display preferences (the translation target follows it). Returns
 * the stop function of the watch.
 */
export function persistLocaleChanges(i18n: AppI18n): () => void {
  return watch(i18n.global.locale, (locale) => {
    setStoredValue(STORAGE_KEYS.locale, locale).catch((e: unknown) =>
      console.warn('[i18n] could not store the interface language:', getErrorMessage(e)),
    )
    noteUiLocale(locale)
  })
}

// --- notifications ---

export async function loadNotificationsEnabled(): Promise<boolean> {
  notificationsEnabled = (await getStoredValue(STORAGE_KEYS.notificationsEnabled)) !== 'false'
  return notificationsEnabled
}

export function areNotificationsEnabled(): boolean {
  return notificationsEnabled
}

export async function saveNotificationsEnabled(enabled: boolean): Promise<void> {
  notificationsEnabled = enabled
  await setStoredValue(STORAGE_KEYS.notificationsEnabled, enabled ? 'true' : 'false')
}

/** Test hook: back to the start-up state. @internal */
export function resetDisplayPreferences(): void {
  alignment.value = null
  explicitLanguage.value = null
  fallbackLanguage = 'en'
  notificationsEnabled = true
}

// --- the wipe ---

/** Erases everything stored but the notifications flag, theme, alignment, locale and translation language. */
export async function clearStorageKeepingPreferences(): Promise<void> {
  const notifications = await loadNotificationsEnabled()
  const theme = await initTheme()
  const keptAlignment = await loadMessageAlignment()
  const locale = await getStoredValue(STORAGE_KEYS.locale)
  const language = await loadPreferredLanguage()

  await clearStoredValues()

  await saveNotificationsEnabled(notifications)
  await setThemePreference(theme)
  if (keptAlignment) await setMessageAlignment(keptAlignment)
  if (locale !== null) await setStoredValue(STORAGE_KEYS.locale, locale)
  if (language) await setPreferredLanguage(language)
}
