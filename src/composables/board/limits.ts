// Limits of board names, card titles, notes and comments, and the one rule that
// counts them: Unicode code points of the trimmed text, so an emoji or a Khmer
// cluster counts the same in the field's cap, its counter and the check before
// sending (an input's own maxlength counts UTF-16 units and would disagree).
import { OFFLINE_ERROR_KEY, errorText, getErrorStatus, isNetworkError } from '@/services/errors'
import { countCodePoints } from '@/utils/text/codePoints'

export { countCodePoints, limitCodePoints } from '@/utils/text/codePoints'

export const BOARD_NAME_MAX_LENGTH = 60
export const CARD_TITLE_MAX_LENGTH = 200
export const CARD_DESCRIPTION_MAX_LENGTH = 4000
export const BOARD_COMMENT_MAX_LENGTH = 2000
export const CARD_ATTACHMENTS_MAX = 10
export const CARD_COMPOSER_MAX_HEIGHT_PX = 186

type Check = { max: number; required: string | null; tooLong: string }

function validate(text: string, check: Check): string | null {
  const n = countCodePoints(text.trim())
  if (n === 0) return check.required
  return n > check.max ? check.tooLong : null
}

/** Board and column names: the message key of the first problem, else null. */
export const validateBoardName = (name: string) =>
  validate(name, { max: BOARD_NAME_MAX_LENGTH, required: 'board.nameRequired', tooLong: 'board.nameTooLong' })

export const validateCardTitle = (title: string) =>
  validate(title, { max: CARD_TITLE_MAX_LENGTH, required: 'board.titleRequired', tooLong: 'board.titleTooLong' })

/** Notes may be empty. */
export const validateCardDescription = (notes: string) =>
  validate(notes, { max: CARD_DESCRIPTION_MAX_LENGTH, required: null, tooLong: 'board.descriptionTooLong' })

/**
 * What a failed board action shows: the limit key for a 409 when the action has
 * one, the offline key for a network failure, the service's own text, else the
 * action's fallback key. Keys are translated by the caller; texts are shown as
 * they stand.
 */
export function boardErrorText(error: unknown, fallbackKey: string, limitKey?: string): string {
  if (limitKey && getErrorStatus(error) === 409) return limitKey
  if (isNetworkError(error)) return OFFLINE_ERROR_KEY
  return errorText(error) || fallbackKey
}
