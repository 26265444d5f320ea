// The signed-in user and the two tokens: kept in the preference store, handed
// to the team stores, and the local half of signing out.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { getTeamProfile } from '@/api/members'
import { wipeMessageCache } from '@/data/cache/messages'
import { closeMessageCache, openMessageCache } from '@/data/cache/messageCache'
import { clearDownloadCache } from '@/data/downloads'
import { resetIndicators } from '@/services/activity'
import { apiRequest } from '@/services/api'
import { requestLogout, type SessionUser } from '@/services/authApi'
import { clearStorageKeepingPreferences } from '@/services/displayPreferences'
import { setErrorReportUser } from '@/services/errorReporting'
import { getErrorMessage } from '@/services/errors'
import { useMessageAlert } from '@/services/messageAlert'
import { disablePush } from '@/services/push'
import { isTokenExpiring } from '@/services/session'
import { cancelReconnect, clearOutbox, clearSendQueue, disconnectSocket } from '@/services/socket'
import { STORAGE_KEYS, getStoredValue, hasPageStoredValue, setStoredValue } from '@/services/storage'
import { isObject } from '@/types/guards'
import { useActivityStore } from './activity'
import { useBoardNotificationsStore } from './boardNotifications'
import { useBoardsStore } from './boards'
import { useCallStore } from './call'
import { useChannelsStore } from './channels'
import { useChatStore } from './chat'
import { useChatVoiceStore } from './chatVoice'
import { clearChatReturnPath, useChatStackStore } from './chatStack'
import { useInboxStore } from './inbox'
import { useMembersStore } from './members'
import { usePresenceStore } from './presence'
import { useSessionStore } from './session'
import { useSettingsStackStore } from './settingsStack'
import { useUnreadStore } from './unread'
import { useWorkspacesStore } from './workspaces'

export type { SessionUser }

// --- where to go after signing in ---

let loginRedirect = ''

/** Remembers the page asked for while signed out (empty clears it). */
export function rememberLoginRedirect(fullPath: string): void {
  loginRedirect = fullPath
}

/** The remembered page, once: it is forgotten as it is taken. */
export function takeLoginRedirect(): string {
  const path = loginRedirect
  loginRedirect = ''
  return path
}

export function clearLoginRedirect(): void {
  loginRedirect = ''
}

/**
 * Whether this device likely restores a session, known before any await: every
 * session stores its (non-secret) user beside its tokens. Only a hint for what to
 * load early; whether the session holds is loadSession's answer.
 */
export function hasStoredSession(): boolean {
  return hasPageStoredValue(STORAGE_KEYS.user)
}

/** A stored user that is not a JSON object is a broken start, not a signed-out one. */
function parseStoredUser(text: string | null): SessionUser | null {
  if (text === null) return null
  const value: unknown = JSON.parse(text)
  if (value === null) return null
  if (!isObject(value)) throw new Error('The stored user is not an object')
  return value as unknown as SessionUser
}

function ignoring(label: string): (e: unknown) => void {
  return (e) => console.warn(`[auth] ${label} failed`, e)
}

/**
 * Ends the session at the service with the tokens this device held. An access
 * token that has run out is renewed first (without storing the new one: the
 * device is signing out), or the service would refuse the sign-out and keep
 * the session alive.
 */
async function endServiceSession(token: string | null, refreshToken: string | null): Promise<void> {
  let bearer = token ?? ''
  if ((!bearer || isTokenExpiring(bearer)) && refreshToken) {
    const renewed = await apiRequest<{ token?: unknown }>(
      '/auth/refresh',
      { method: 'POST', body: JSON.stringify({ refresh_token: refreshToken }) },
      '',
    )
    if (typeof renewed?.token === 'string' && renewed.token !== '') bearer = renewed.token
  }
  if (!bearer) return
  await requestLogout(bearer)
}

export const useAuthStore = defineStore('auth', () => {
  const session = useSessionStore()
  const workspaces = useWorkspacesStore()

  const token = ref<string | null>(null)
  const refreshToken = ref<string | null>(null)
  const user = shallowRef<SessionUser | null>(null)
  const loaded = ref(false)
  // A stored user whose tokens the secret store has not given yet. The client
  // is shown from its local copy meanwhile: the secret store's first answer can
  // take seconds (a keyring daemon starting, an unlock prompt). Requests wait
  // for the token themselves (they read it from the same store).
  const restoring = ref(false)
  let tokensKnown: Promise<void> = Promise.resolve()

  const isLoggedIn = computed(() => !!token.value || restoring.value)
  const isTeamAdmin = computed(() => workspaces.currentRole === 'owner' || workspaces.currentRole === 'admin')
  const canManageMembers = isTeamAdmin

  // The team stores read the user from the session store.
  function applyUser(next: SessionUser | null): void {
    user.value = next
    session.setUser(next)
    setErrorReportUser(next?.id ?? null)
  }

  async function startUserData(next: SessionUser | null): Promise<void> {
    if (!next) return
    void openMessageCache(next.id).catch(ignoring('opening the message cache'))
    await workspaces.restore()
  }

  /** Takes the stored tokens once the secret store answers; without an access token the session is over. */
  async function readStoredTokens(): Promise<void> {
    let stored: [string | null, string | null] = [null, null]
    try {
      stored = await Promise.all([getStoredValue(STORAGE_KEYS.token), getStoredValue(STORAGE_KEYS.refreshToken)])
    } catch (e) {
      console.warn('[auth] reading the session tokens failed', getErrorMessage(e))
    }
    // A sign-in or sign-out meanwhile has set the session itself.
    if (!restoring.value) return
    // A token renewed meanwhile (a request refused the stored one) is newer than the read.
    token.value ??= stored[0]
    refreshToken.value ??= stored[1]
    restoring.value = false
  }

  /**
   * Restores the stored session. Resolves once the user and the team are known,
   * without waiting for the secret store: until its tokens come (see
   * `whenTokensKnown`), the session counts as signed in. Without a token then,
   * it is signed out again, its local data kept for the next sign-in.
   */
  async function loadSession(): Promise<void> {
    const parsed = parseStoredUser(await getStoredValue(STORAGE_KEYS.user))
    // Every session stores its user beside its tokens, so without a user there is
    // no session to restore, and the secret store is not asked at all (on a fresh
    // desktop that starts the keyring daemon).
    token.value = null
    refreshToken.value = null
    restoring.value = parsed !== null
    tokensKnown = parsed ? readStoredTokens() : Promise.resolve()
    applyUser(parsed)
    loaded.value = true
    await startUserData(parsed)
  }

  /** Resolves once a restored session's tokens are read (at once when none is being restored). */
  function whenTokensKnown(): Promise<void> {
    return tokensKnown
  }

  async function setSession(nextToken: string, nextRefresh: string, nextUser: SessionUser): Promise<void> {
    restoring.value = false
    token.value = nextToken
    refreshToken.value = nextRefresh
    applyUser(nextUser)
    await Promise.all([
      setStoredValue(STORAGE_KEYS.token, nextToken),
      setStoredValue(STORAGE_KEYS.refreshToken, nextRefresh),
      setStoredValue(STORAGE_KEYS.user, JSON.stringify(nextUser)),
    ])
    await startUserData(nextUser)
  }

  async function setToken(next: string): Promise<void> {
    token.value = next
    await setStoredValue(STORAGE_KEYS.token, next)
  }

  async function setAvatar(url: string | null | undefined): Promise<void> {
    const current = user.value
    const next = url ?? null
    if (!current || (current.avatar_url ?? null) === next) return
    const updated = { ...current, avatar_url: next }
    applyUser(updated)
    await setStoredValue(STORAGE_KEYS.user, JSON.stringify(updated))
  }

  async function refreshAvatar(): Promise<void> {
    const teamId = workspaces.currentId
    if (!teamId) return
    try {
      const profile = await getTeamProfile(teamId)
      await setAvatar(profile?.avatar_url ?? null)
    } catch {
      // The avatar shown stays; the next refresh tries again.
    }
  }

  function resetStores(): void {
    useChannelsStore().reset()
    useChatStore().reset()
    useChatStackStore().reset()
    useSettingsStackStore().reset()
    useInboxStore().reset()
    useBoardNotificationsStore().reset()
    useMembersStore().reset()
    useUnreadStore().reset()
    useActivityStore().reset()
    usePresenceStore().reset()
    useBoardsStore().reset()
    useChatVoiceStore().reset()
    const call = useCallStore()
    void call
      .leave()
      .catch(ignoring('leaving the call'))
      .finally(() => call.reset())
    resetIndicators()
    useMessageAlert().dismissMessageAlert()
    clearChatReturnPath()
  }

  function resetForWorkspaceSwitch(): void {
    clearOutbox()
    resetStores()
  }

  // Every switch (the rail's switcher, a removal, a team gone from the list)
  // leaves the old team's conversations, uploads and call behind.
  workspaces.onSwitch(resetForWorkspaceSwitch)

  async function purgeLocalData(): Promise<void> {
    cancelReconnect()
    disconnectSocket()
    await clearSendQueue().catch(ignoring('clearing the send queue'))
    clearLoginRedirect()
    resetStores()
    workspaces.reset()
    await clearDownloadCache().catch(ignoring('clearing the download cache'))
    await wipeMessageCache().catch(ignoring('wiping the message cache'))
    await closeMessageCache().catch(ignoring('closing the message cache'))
    restoring.value = false
    token.value = null
    refreshToken.value = null
    applyUser(null)
  }

  async function logout(): Promise<void> {
    // The service ends the session only with its tokens.
    await tokensKnown
    // While the access token is still valid: the service forgets this device's push token.
    await disablePush().catch(ignoring('disabling push'))
    // The tokens are taken before the purge forgets them.
    void endServiceSession(token.value, refreshToken.value).catch(ignoring('signing out at the service'))
    await purgeLocalData()
    await clearStorageKeepingPreferences()
  }

  return {
    token,
    refreshToken,
    user,
    loaded,
    isLoggedIn,
    isTeamAdmin,
    canManageMembers,
    loadSession,
    whenTokensKnown,
    setSession,
    setToken,
    setAvatar,
    refreshAvatar,
    resetForWorkspaceSwitch,
    purgeLocalData,
    logout,
  }
})
