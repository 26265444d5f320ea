// The key-value preference store every part persists small state in, and the
// builders of the per-team and per-user keys.
//
// Desktop and web keep values in localStorage behind an in-memory mirror, so a
// value written while the page is loaded reads back even if the persistent write
// failed. The native runtime uses its Preferences plugin. In the desktop shell the
// session tokens go to the system's secret store instead of page storage.
import { Preferences } from '@capacitor/preferences'
import { errorText } from './errors'
import { isDesktopShell, isNativePlatform } from './platform'
import { invoke } from './shell'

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

const mirror = new Map<string, string>()

// --- secret store (desktop shell only) -----------------------------------------

const SECRET_KEYS: ReadonlySet<string> = new Set([STORAGE_KEYS.token, STORAGE_KEYS.refreshToken])
export const SECRET_COMMANDS = {
  get: 'plugin:secrets|get',
  set: 'plugin:secrets|set',
  delete: 'plugin:secrets|delete',
} as const

let secretStoreDown = false

function usesSecretStore(key: string): boolean {
  return !secretStoreDown && SECRET_KEYS.has(key) && isDesktopShell() && !isNativePlatform()
}

type SecretAttempt<T> = { ok: true; value: T } | { ok: false }

async function trySecretStore<T>(op: () => Promise<T>): Promise<SecretAttempt<T>> {
  try {
    return { ok: true, value: await op() }
  } catch (e) {
    // Without a secret store the tokens stay in page storage for the rest of
    // this page's life; say so once, never with a value.
    if (!secretStoreDown) {
      secretStoreDown = true
      console.warn('[session] secret store unavailable, keeping session tokens in page storage:', errorText(e))
    }
    return { ok: false }
  }
}

/** Test hook: forget the in-memory mirror and that the secret store failed. */
export function resetStorageState(): void {
  mirror.clear()
  secretStoreDown = false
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

// --- the store -------------------------------------------------------------------

export async function getStoredValue(key: string): Promise<string | null> {
  if (isNativePlatform()) {
    const { value } = await Preferences.get({ key })
    return value
  }
  const held = mirror.get(key)
  if (held !== undefined) return held
  if (usesSecretStore(key)) {
    const secret = await readSecret(key)
    if (secret !== undefined) return secret
  }
  return localStorage.getItem(key)
}

export async function setStoredValue(key: string, value: string): Promise<void> {
  if (isNativePlatform()) {
    await Preferences.set({ key, value })
    return
  }
  mirror.set(key, value)
  if (usesSecretStore(key)) {
    const stored = await trySecretStore(() => invoke(SECRET_COMMANDS.set, { key, value }))
    if (stored.ok) {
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
  if (usesSecretStore(key)) await trySecretStore(() => invoke(SECRET_COMMANDS.delete, { key }))
  localStorage.removeItem(key)
}

/** Removes every value (on desktop and web every page-storage entry, and the stored tokens). */
export async function clearStoredValues(): Promise<void> {
  if (isNativePlatform()) {
    await Preferences.clear()
    return
  }
  mirror.clear()
  for (const key of SECRET_KEYS) {
    if (usesSecretStore(key)) await trySecretStore(() => invoke(SECRET_COMMANDS.delete, { key }))
  }
  localStorage.clear()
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
