// The text of a failed action's snackbar: the offline message for a network
// failure, else the error's own text, else the action's message key.
import type { Translate } from '@/utils/text/translate'
import { OFFLINE_ERROR_KEY } from '@/services/errors'
import { errorKeyOf } from '@/stores/errorKey'

export function failureText(t: Translate, error: unknown, fallbackKey: string): string {
  const key = errorKeyOf(error)
  if (key === OFFLINE_ERROR_KEY) return t(key)
  return key || t(fallbackKey)
}
