// Error values held by stores are text: a message key (the offline key) or the
// error's own message. Screens show the one translated and the other unchanged.
import { useI18n } from 'vue-i18n'
import { errorKeyOf } from '@/stores/errorKey'

export function useErrorText() {
  const { t, te } = useI18n()

  /** The text of a store's error value. */
  function errorText(value: string): string {
    return value !== '' && te(value) ? t(value) : value
  }

  /** The text of a caught error. */
  function caughtText(error: unknown): string {
    return errorText(errorKeyOf(error))
  }

  return { errorText, caughtText }
}
