/** Prefix of every temporary message id; the cache never stores such ids. */
export const LOCAL_ID_PREFIX = 'local-'

/** A temporary id: "local-", the time in milliseconds, "-", and up to six base-36 characters of a random fraction. */
export function newLocalMessageId(): string {
  return `${LOCAL_ID_PREFIX}${Date.now()}-${Math.random().toString(36).slice(2, 8)}`
}

export function isLocalMessageId(id: string): boolean {
  return id.startsWith(LOCAL_ID_PREFIX)
}
