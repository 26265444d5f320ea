// The page loads a language's table before it shows the language; a test that
// mounts a screen in Khmer or Chinese gets every table ready the same way.
import { SUPPORTED_LOCALES, loadLocaleTable } from '@/locales/tables'

await Promise.all(SUPPORTED_LOCALES.map((locale) => loadLocaleTable(locale)))
