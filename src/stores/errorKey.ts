import { OFFLINE_ERROR_KEY, errorText, isNetworkError } from '@/services/errors'

/** What a store keeps as its error: the offline message key, else the error's own text. */
export function errorKeyOf(error: unknown): string {
  return isNetworkError(error) ? OFFLINE_ERROR_KEY : errorText(error)
}
