// The message tables: English, the fallback, is part of the start-up script;
// the other languages are chunks loaded the first time they are chosen. No
// other imports, so that loading a table pulls in nothing else.
import en from './en'
import type { MessageSchema } from './schema'

/** The interface languages, in the order the settings screen offers them. */
export const SUPPORTED_LOCALES = ['en', 'zh', 'km'] as const
export type AppLocale = (typeof SUPPORTED_LOCALES)[number]

export const MESSAGES_EN: MessageSchema = en

const TABLE_LOADERS: Readonly<Record<Exclude<AppLocale, 'en'>, () => Promise<{ default: MessageSchema }>>> = {
  km: () => import('./km'),
  zh: () => import('./zh'),
}

/** The tables loaded so far; an i18n instance is created with these. */
export const loadedTables = new Map<AppLocale, MessageSchema>([['en', MESSAGES_EN]])

/** The table of a language, loading its chunk the first time. */
export async function loadLocaleTable(locale: AppLocale): Promise<MessageSchema> {
  const known = loadedTables.get(locale)
  if (known) return known
  const table = (await TABLE_LOADERS[locale as Exclude<AppLocale, 'en'>]()).default
  loadedTables.set(locale, table)
  return table
}
