// The key-value preference store every part persists small state in, and the
// builders of the per-team and per-user keys.
//
// Desktop and web keep values in localStorage behind an in-memory mirror, so a
// value written while the page is loaded reads back even if the persistent write
// failed. The native runtime uses its Preferences plugin. In the desktop shell the
// session tokens go to the system's secret store instead of page storage.
import { Preferences } from '@capacitor/preferences'
import { getErrorMessage } from '@/services/errors'
import { isDesktopShell, isNativePlatform } from '@/services/platform'
import { invoke } from '@/services/shell'

/** Fixed preference keys (per-team and per-user keys come from the builders below). */
export const STORAGE_KEYS = {
  theme: 'theme',
  messageAlignment: 'message_alignment',
  preferredLanguage: 'preferred_language',
  notificationsEnabled: 'notifications_enabled',
  locale: 'locale',
  token: 'token',
  refreshToken: 'refreshToken',
  user: 'user',
  sessionEndReason: 'sessionEndReason',
  legacySendQueue: 'orvendal_queue_v3',
  pushToken: 'pushToken',
  sidebarCollapsed: 'sidebar_collapsed',
  recentEmojis: 'recent_emojis',
  notificationSound: 'notification_sound',
  voicePlaybackRate: 'voice_playback_rate',
  boardCardShowDetails: 'board_card_show_details',
  cacheCapBytes: 'cache_cap_bytes',
  autoDownloadMobileData: 'auto_download_mobile_data',
  downloadsIndex: 'downloads_index',
} as const

export function makeActiveChannelKey(teamId: string, userId: string): string {
  return `orvendal_active_channel:${teamId}:${userId}`
}
export function makeChannelsKey(teamId: string, userId: string): string {
  return `orvendal_channels:${teamId}:${userId}`
}
export function makeFilesChannelKey(teamId: string, userId: string): string {
  return `orvendal_files_channel:${teamId}:${userId}`
}
export function makeInboxKey(teamId: string, userId: string): string {
  return `orvendal_inbox:${teamId}:${userId}`
}
export function makeLastReadSeqKey(teamId: string): string {
  return `orvendal_last_read_seq:${teamId}`
}
export function makeSendQueueKey(teamId: string): string {
  return `${STORAGE_KEYS.legacySendQueue}:${teamId}`
}

/** Every per-team key of one user, removed together when the user leaves the team. */
export function listWorkspaceKeys(teamId: string, userId: string): string[] {
  return [
    makeActiveChannelKey(teamId, userId),
    makeChannelsKey(teamId, userId),
    makeFilesChannelKey(teamId, userId),
    makeInboxKey(teamId, userId),
    makeLastReadSeqKey(teamId),
    makeSendQueueKey(teamId),
  ]
}

// Values written or read while the page is loaded. For the session tokens in the
// secret store a null is kept too (known absent), so the store is asked once per
// page load and again only after a write or a failure.
const mirror = new Map<string, string | null>()

// --- secret store (desktop shell only) -----------------------------------------

const SECRET_KEYS: ReadonlySet<string> = new Set([STORAGE_KEYS.token, STORAGE_KEYS.refreshToken])
export const SECRET_COMMANDS = {
  get: 'plugin:secrets|get',
  set: 'plugin:secrets|set',
  delete: 'plugin:secrets|delete',
} as const
/**
 * Page-storage key listing the tokens a sign-out could not remove from the
 * secret store. Until they are gone, the secret store's copies are never read.
 */
export const STALE_SECRETS_KEY = 'orvendal_stale_secrets'

/**
 * How long a write or read waits for the secret store before going on without it.
 * A locked keyring answers only once its unlock prompt is answered, and that
 * prompt may be dismissed, hidden or impossible to show; signing in must not
 * wait on it.
 */
export const SECRET_STORE_PATIENCE_MS = 4000

let secretStoreDown = false
let secretsMoving: Promise<void> | null = null
let staleSecretsSettled: Promise<void> | null = null
// One read per key at a time; a write, removal or clear meanwhile makes its answer stale.
const secretReads = new Map<string, Promise<string | null | undefined>>()
let secretWrites = 0

function inShellWithSecretStore(): boolean {
  return isDesktopShell() && !isNativePlatform()
}

function usesSecretStore(key: string): boolean {
  return !secretStoreDown && SECRET_KEYS.has(key) && inShellWithSecretStore()
}

type SecretAttempt<T> = { ok: true; value: T } | { ok: false; error: unknown }

function markSecretStoreDown(error: unknown): void {
  // Without a secret store the tokens stay in page storage until it answers
  // again; say so once, never with a value.
  if (secretStoreDown) return
  secretStoreDown = true
  console.warn('[session] secret store unavailable, keeping session tokens in page storage:', getErrorMessage(error))
}

async function trySecretStore<T>(op: () => Promise<T>): Promise<SecretAttempt<T>> {
  const attempt = op().then(
    (value): SecretAttempt<T> => ({ ok: true, value }),
    (error: unknown): SecretAttempt<T> => ({ ok: false, error }),
  )
  let timer: ReturnType<typeof setTimeout> | undefined
  const late = new Promise<'late'>((resolve) => (timer = setTimeout(() => resolve('late'), SECRET_STORE_PATIENCE_MS)))
  const first = await Promise.race([attempt, late])
  clearTimeout(timer)
  if (first === 'late') {
    markSecretStoreDown('it did not answer')
    // The call is still under way; once the store answers, what page storage
    // holds meanwhile moves there.
    void attempt.then((answer) => {
      if (answer.ok) void moveTokensToSecretStore()
    })
    return { ok: false, error: 'the secret store did not answer' }
  }
  if (!first.ok) markSecretStoreDown(first.error)
  return first
}

/** The secret store answers again: the tokens kept in page storage meanwhile go there, and ended ones are removed. */
function moveTokensToSecretStore(): Promise<void> {
  secretsMoving ??= (async () => {
    secretStoreDown = false
    staleSecretsSettled = null
    await settleStaleSecrets()
    for (const key of SECRET_KEYS) {
      const plain = localStorage.getItem(key)
      if (plain !== null && !secretStoreDown) await setStoredValue(key, plain)
    }
    if (!secretStoreDown) console.info('[session] the secret store answers again; session tokens kept there')
  })().finally(() => (secretsMoving = null))
  return secretsMoving
}

/**
 * Whether this page keeps the session tokens in page storage because the
 * desktop's secret store refused them or did not answer (for example a locked
 * keyring whose unlock prompt went unanswered). Always false outside the shell.
 */
export function secretStoreRefused(): boolean {
  return secretStoreDown && inShellWithSecretStore()
}

/** Removes one token from the secret store. With the store down this page cannot tell what it holds: a failure. */
function deleteSecret(key: string): Promise<SecretAttempt<unknown>> {
  if (secretStoreDown) return Promise.resolve({ ok: false, error: 'secret store unavailable' })
  return trySecretStore(() => invoke(SECRET_COMMANDS.delete, { key }))
}

function staleSecrets(): string[] {
  try {
    const list: unknown = JSON.parse(localStorage.getItem(STALE_SECRETS_KEY) ?? '[]')
    return Array.isArray(list) ? list.filter((k): k is string => typeof k === 'string' && SECRET_KEYS.has(k)) : []
  } catch {
    return []
  }
}

function writeStaleSecrets(keys: readonly string[]): void {
  if (keys.length === 0) localStorage.removeItem(STALE_SECRETS_KEY)
  else localStorage.setItem(STALE_SECRETS_KEY, JSON.stringify([...new Set(keys)]))
}

/**
 * Once per page load, before the secret store is used: removes the tokens a
 * sign-out left behind. While that fails, the secret store is not used at all,
 * so a token of an ended session can never sign the user in again.
 */
function settleStaleSecrets(): Promise<void> {
  staleSecretsSettled ??= (async () => {
    const stale = staleSecrets()
    if (stale.length === 0) return
    const left: string[] = []
    for (const key of stale) if (!(await deleteSecret(key)).ok) left.push(key)
    writeStaleSecrets(left)
    if (left.length === 0) console.info('[session] removed the session tokens a sign-out had left in the secret store')
    else
      console.warn(
        '[session] session tokens of an ended session are still in the secret store; trying again at the next start',
      )
  })()
  return staleSecretsSettled
}

/** Test hook: forget the in-memory mirror and everything learnt about the secret store. @internal */
export function resetStorageState(): void {
  mirror.clear()
  secretStoreDown = false
  staleSecretsSettled = null
  secretsMoving = null
  secretReads.clear()
}

async function readSecret(key: string): Promise<string | null | undefined> {
  const got = await trySecretStore(() => invoke<string | null>(SECRET_COMMANDS.get, { key }))
  if (!got.ok) return undefined
  if (typeof got.value === 'string') return got.value
  // A plain copy in page storage (an earlier version, or a fallback) moves over.
  const plain = localStorage.getItem(key)
  if (plain === null) return null
  const moved = await trySecretStore(() => invoke(SECRET_COMMANDS.set, { key, value: plain }))
  if (moved.ok) localStorage.removeItem(key)
  return plain
}

/** Removes tokens from the secret store; those it could not remove are recorded for the next start. */
async function deleteSecrets(keys: readonly string[]): Promise<void> {
  const failed: string[] = []
  let error: unknown = null
  for (const key of keys) {
    if (!SECRET_KEYS.has(key) || !inShellWithSecretStore()) continue
    const done = await deleteSecret(key)
    if (!done.ok) {
      failed.push(key)
      error = done.error
    }
  }
  if (failed.length === 0) return
  writeStaleSecrets([...staleSecrets(), ...failed])
  console.warn(
    '[session] could not remove the session tokens from the secret store; trying again at the next start:',
    getErrorMessage(error),
  )
}

// --- the store -------------------------------------------------------------------

/**
 * Whether page storage holds `key`, read at once: for decisions the start makes
 * before its first await. Only for values kept in page storage (never the
 * tokens); the native runtime's store answers only asynchronously, so there it
 * is always false.
 */
export function hasPageStoredValue(key: string): boolean {
  if (isNativePlatform() || SECRET_KEYS.has(key)) return false
  const held = mirror.get(key)
  if (held !== undefined) return held !== null
  try {
    return localStorage.getItem(key) !== null
  } catch {
    return false
  }
}

export async function getStoredValue(key: string): Promise<string | null> {
  if (isNativePlatform()) {
    const { value } = await Preferences.get({ key })
    return value
  }
  const held = mirror.get(key)
  if (held !== undefined) return held
  if (SECRET_KEYS.has(key) && inShellWithSecretStore()) await settleStaleSecrets()
  if (usesSecretStore(key)) {
    const writes = secretWrites
    let read = secretReads.get(key)
    if (!read) {
      read = readSecret(key).finally(() => secretReads.delete(key))
      secretReads.set(key, read)
    }
    const secret = await read
    if (secret !== undefined) {
      if (writes !== secretWrites) return getStoredValue(key)
      mirror.set(key, secret)
      return secret
    }
  }
  return localStorage.getItem(key)
}

export async function setStoredValue(key: string, value: string): Promise<void> {
  if (isNativePlatform()) {
    await Preferences.set({ key, value })
    return
  }
  mirror.set(key, value)
  if (SECRET_KEYS.has(key)) secretWrites += 1
  if (SECRET_KEYS.has(key) && inShellWithSecretStore()) await settleStaleSecrets()
  if (usesSecretStore(key)) {
    const stored = await trySecretStore(() => invoke(SECRET_COMMANDS.set, { key, value }))
    if (stored.ok) {
      // The secret store now holds this session's value, not an ended one's.
      writeStaleSecrets(staleSecrets().filter((k) => k !== key))
      localStorage.removeItem(key)
      return
    }
  }
  localStorage.setItem(key, value)
}

export async function removeStoredValue(key: string): Promise<void> {
  if (isNativePlatform()) {
    await Preferences.remove({ key })
    return
  }
  mirror.delete(key)
  if (SECRET_KEYS.has(key)) secretWrites += 1
  if (SECRET_KEYS.has(key) && inShellWithSecretStore()) {
    await settleStaleSecrets()
    await deleteSecrets([key])
  }
  localStorage.removeItem(key)
}

/** Removes every value (on desktop and web every page-storage entry, and the stored tokens). */
export async function clearStoredValues(): Promise<void> {
  if (isNativePlatform()) {
    await Preferences.clear()
    return
  }
  mirror.clear()
  secretWrites += 1
  if (inShellWithSecretStore()) await settleStaleSecrets()
  const stale = staleSecrets()
  localStorage.clear()
  // What the last start could not remove stays on the list, beside what this clear cannot.
  writeStaleSecrets(stale)
  await deleteSecrets([...SECRET_KEYS])
}

/** Reads a stored JSON value; absent or unreadable text gives the fallback. */
export async function getStoredJson<T>(key: string, fallback: T): Promise<T> {
  const text = await getStoredValue(key)
  if (text === null || text === '') return fallback
  try {
    return JSON.parse(text) as T
  } catch {
    return fallback
  }
}
