// The English catalogue in a vue-i18n of its own, so the tests of the message
// pipeline exercise real placeholder and plural handling with the texts users see.
import { createI18n } from 'vue-i18n'
import en from '@/locales/en'
import type { Translate } from '../translate'

export function testI18n() {
  return createI18n({ legacy: false, locale: 'en', fallbackLocale: 'en', messages: { en } })
}

export const t: Translate = testI18n().global.t
