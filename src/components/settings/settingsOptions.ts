// The lists the settings screen offers: languages (each in its own name, described
// in the interface language) and notification sounds.
import { LOCALE_NAMES, SUPPORTED_LOCALES, isSupportedLocale, type AppLocale } from '@/locales'
import { NOTIFICATION_SOUNDS } from '@/services/sounds'
import type { Translate } from '@/utils/text/translate'
import type { PickerOption } from './OptionPickerSheet.vue'

/** The interface locale as the language list knows it: anything else counts as English. */
export function shownLocale(locale: string): AppLocale {
  return isSupportedLocale(locale) ? locale : 'en'
}

export function languageOptions(t: Translate): PickerOption[] {
  return SUPPORTED_LOCALES.map((code) => ({
    value: code,
    label: LOCALE_NAMES[code],
    description: t(`chat.lang.${code}`),
  }))
}

export function soundLabel(t: Translate, key: string): string {
  return t(`settings.notificationSound${key.charAt(0).toUpperCase()}${key.slice(1)}`)
}

export function soundOptions(t: Translate): PickerOption[] {
  return NOTIFICATION_SOUNDS.map((s) => ({ value: s.key, label: soundLabel(t, s.key) }))
}
