// The message catalogue: the three tables and the vue-i18n instance built from
// them. The tables are compiled at build time (the page's policy forbids eval),
// so the page ships vue-i18n's runtime-only build. English, the fallback, is in
// the start-up script; the other tables are chunks loaded when chosen.
import { watch } from 'vue'
import { createI18n } from 'vue-i18n'
import type { MessageSchema } from './schema'
import { SUPPORTED_LOCALES, loadLocaleTable, loadedTables, type AppLocale } from './tables'

export type { MessageSchema }
export { SUPPORTED_LOCALES, loadLocaleTable, type AppLocale } from './tables'

export const FALLBACK_LOCALE: AppLocale = 'en'

/** Each language's name in itself, as the language choice lists it. */
export const LOCALE_NAMES: Readonly<Record<AppLocale, string>> = { en: 'English', zh: '中文', km: 'ខ្មែរ' }

export function isSupportedLocale(code: unknown): code is AppLocale {
  return (SUPPORTED_LOCALES as readonly unknown[]).includes(code)
}

/**
 * The i18n instance for the stored "locale" preference (composition mode), with
 * the tables loaded so far: load the stored language's (`loadLocaleTable`)
 * first. A missing or unknown code starts in English: every key would fall
 * back there anyway, and `te` only answers for a language that has a table.
 */
export function createAppI18n(storedLocale: string | null | undefined) {
  return createI18n({
    legacy: false,
    locale: isSupportedLocale(storedLocale) ? storedLocale : FALLBACK_LOCALE,
    fallbackLocale: FALLBACK_LOCALE,
    messages: Object.fromEntries(loadedTables) as Record<AppLocale, MessageSchema>,
    // A key missing in Khmer or Chinese shows the English text, and one missing
    // everywhere shows the key itself; neither is worth a console line.
    missingWarn: false,
    fallbackWarn: false,
  })
}

export type AppI18n = ReturnType<typeof createAppI18n>

/** What switching needs of an i18n instance's global composer (or `useI18n()` in a screen). */
export interface LocaleHost {
  locale: { value: string }
  setLocaleMessage(locale: AppLocale, messages: MessageSchema): void
}

let requestedLocale: AppLocale | null = null

/**
 * Switches every visible text to another interface language at once: the
 * table is loaded first, so no screen shows keys or English in between. Of two
 * quick switches the later one wins.
 */
export async function setLocale(host: LocaleHost, locale: AppLocale): Promise<void> {
  requestedLocale = locale
  const table = await loadLocaleTable(locale)
  if (requestedLocale !== locale) return
  host.setLocaleMessage(locale, table)
  host.locale.value = locale
}

/**
 * Keeps the page's language attribute on the interface language, for screen
 * readers and for the style sheet's per-language font rules.
 */
export function syncDocumentLanguage(i18n: AppI18n): () => void {
  return watch(
    i18n.global.locale,
    (locale) => {
      document.documentElement.lang = locale
    },
    { immediate: true },
  )
}
