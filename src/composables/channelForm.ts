// The channel-name rules of the creation and edit forms, and the service's error
// texts about names as message keys. Lengths count code points, so an emoji is one.
import { z } from '@/utils/schema'
import { getErrorStatus, isNetworkError, OFFLINE_ERROR_KEY, parseServerError } from '@/services/errors'

export const CHANNEL_NAME_MIN_LENGTH = 2
export const CHANNEL_NAME_MAX_LENGTH = 60
/** The placeholders the name messages are translated with. */
export const CHANNEL_NAME_LIMITS = { min: CHANNEL_NAME_MIN_LENGTH, max: CHANNEL_NAME_MAX_LENGTH } as const

export function codePointLength(text: string): number {
  let n = 0
  for (const _ of text) n++
  return n
}

/** The text cut to at most `max` code points, so an emoji is never split in half. */
export function clampCodePoints(text: string, max: number): string {
  let n = 0
  let end = 0
  for (const ch of text) {
    if (n === max) return text.slice(0, end)
    n++
    end += ch.length
  }
  return text
}

const channelName = z
  .string()
  .transform((s) => s.trim())
  .superRefine((name, ctx) => {
    const length = codePointLength(name)
    const key =
      length === 0
        ? 'channels.nameRequired'
        : length < CHANNEL_NAME_MIN_LENGTH
          ? 'channels.nameTooShort'
          : length > CHANNEL_NAME_MAX_LENGTH
            ? 'channels.nameTooLong'
            : null
    if (key) ctx.addIssue({ code: 'custom', message: key })
  })

const description = z
  .string()
  .optional()
  .transform((s) => (s ?? '').trim())

/** Creation: an empty description is left out. */
export const channelCreateSchema = z
  .object({ name: channelName, description })
  .transform(({ name, description }) => (description === '' ? { name } : { name, description }))

/** Editing: an empty description becomes null. */
export const channelUpdateSchema = z
  .object({ name: channelName, description })
  .transform(({ name, description }) => ({ name, description: description === '' ? null : description }))

/** The service's texts about channel names, trimmed and in lower case, with their keys. */
export const CHANNEL_SERVER_ERRORS: Readonly<Record<string, string>> = {
  'channel name is required': 'channels.nameRequired',
  'channel name is too short': 'channels.nameTooShort',
  'channel name is too long': 'channels.nameTooLong',
  'channel name already in use': 'channels.nameTaken',
}

/** The first issue of a failed validation as a message key; empty when there is none. */
export function channelFormErrorKey(error: unknown): string {
  if (error instanceof z.ZodError) return error.issues[0]?.message ?? ''
  return ''
}

/**
 * What a failed channel request shows: the offline key, the key of a known server
 * text, another server text as it is, else the fallback key. `key` tells whether
 * `text` is a message key.
 */
export function channelRequestError(error: unknown, fallback: string): { text: string; key: boolean } {
  if (isNetworkError(error)) return { text: OFFLINE_ERROR_KEY, key: true }
  // Only an answer of the service carries a text of the service.
  const server = getErrorStatus(error) > 0 ? (parseServerError(error)?.error?.trim() ?? '') : ''
  if (server === '') return { text: fallback, key: true }
  const known = CHANNEL_SERVER_ERRORS[server.toLowerCase()]
  return known ? { text: known, key: true } : { text: server, key: false }
}
