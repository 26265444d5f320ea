// The user's teams and which one is current; losing a team purges its local data.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { getTeams } from '@/api/channels'
import { dropCachedTeam, setCacheTeam } from '@/data/cache/messages'
import { deleteSendQueue, migrateLegacySendQueue } from '@/services/sendQueue'
import { endSession } from '@/services/session'
import { clearOutbox } from '@/services/socket'
import { getStoredValue, listWorkspaceKeys, removeStoredValue, setStoredValue } from '@/services/storage'
import type { Team, TeamRole } from '@/types/team'
import { addListener, callEach } from '@/utils/listeners'
import { useSessionStore } from './session'

export function makeCurrentTeamKey(userId: string): string {
  return `orvendal_current_team:${userId}`
}

export function makeWorkspacesKey(userId: string): string {
  return `orvendal_workspaces:${userId}`
}

function isTeam(value: unknown): value is Team {
  return value !== null && typeof value === 'object' && typeof (value as { id?: unknown }).id === 'string'
}

/** The usable teams of a stored or received list; null when the value is not a list at all. */
function teamsOf(value: unknown): Team[] | null {
  return Array.isArray(value) ? value.filter(isTeam) : null
}

async function ignoringErrors(work: Promise<unknown>): Promise<void> {
  try {
    await work
  } catch {
    // Local bookkeeping: a failed write is retried by the next change.
  }
}

export const useWorkspacesStore = defineStore('workspaces', () => {
  const session = useSessionStore()

  const list = ref<Team[]>([])
  const currentId = ref('')
  const loaded = ref(false)
  const removedFrom = ref<string | null>(null)
  // Called after every switch; the auth store resets the team-bound stores here.
  const switchListeners: (() => void)[] = []

  const current = computed(() => list.value.find((t) => t.id === currentId.value) ?? null)
  const currentName = computed(() => current.value?.name ?? '')
  const currentRole = computed<TeamRole | ''>(
    () => current.value?.role ?? (session.user?.role as TeamRole | undefined) ?? '',
  )
  const otherUnread = computed(() =>
    list.value.reduce((sum, t) => (t.id === currentId.value ? sum : sum + (Number(t.unread) || 0)), 0),
  )
  const hasMultiple = computed(() => list.value.length > 1)

  function has(id: string): boolean {
    return list.value.some((t) => t.id === id)
  }

  function setCurrent(id: string): void {
    currentId.value = id
    setCacheTeam(id)
    const userId = session.userId()
    if (userId) void ignoringErrors(setStoredValue(makeCurrentTeamKey(userId), id))
  }

  function storeList(): void {
    const userId = session.userId()
    if (userId) void ignoringErrors(setStoredValue(makeWorkspacesKey(userId), JSON.stringify(list.value)))
  }

  async function restore(): Promise<void> {
    const user = session.user
    if (!user) return
    const [storedId, storedList] = await Promise.all([
      getStoredValue(makeCurrentTeamKey(user.id)),
      getStoredValue(makeWorkspacesKey(user.id)),
    ])
    if (storedList) {
      try {
        const teams = teamsOf(JSON.parse(storedList))
        if (teams) list.value = teams
      } catch {
        // An unreadable copy is ignored; the service's list replaces it.
      }
    }
    const id = storedId || user.team_id || ''
    if (!id) return
    setCurrent(id)
    await ignoringErrors(migrateLegacySendQueue(id))
  }

  async function load(): Promise<void> {
    if (!session.user) return
    const reply = await getTeams()
    const raw = reply?.teams
    const teams = teamsOf(raw)
    // Only a real, empty list means the user has no team left: anything else is a
    // broken answer, and reading it as "no teams" would end the session and wipe
    // the device.
    if (teams === null || (teams.length === 0 && (raw as unknown[]).length > 0)) {
      throw new Error('invalid team list')
    }
    const previous = currentId.value
    const lost = previous !== '' && !teams.some((t) => t.id === previous)
    const lostName = current.value?.name ?? ''
    list.value = teams
    loaded.value = true
    storeList()
    if (teams.length === 0) {
      await endSession('removed')
      return
    }
    if (lost) {
      await purgeTeam(previous)
      switchTo(teams[0].id)
      removedFrom.value = lostName
    } else if (previous === '') {
      setCurrent(teams[0].id)
    }
  }

  function switchTo(id: string): void {
    if (!id || id === currentId.value || !has(id)) return
    clearOutbox()
    setCurrent(id)
    callEach(switchListeners, undefined, (e) => console.error('[workspaces] switch listener failed', e))
  }

  /** Registers what runs after every team switch; returns the unsubscribe. */
  function onSwitch(listener: () => void): () => void {
    return addListener(switchListeners, listener)
  }

  async function leave(id: string): Promise<void> {
    const name = list.value.find((t) => t.id === id)?.name ?? ''
    const remaining = list.value.filter((t) => t.id !== id)
    if (remaining.length === 0) {
      await endSession('removed')
      return
    }
    const wasCurrent = id === currentId.value
    list.value = remaining
    storeList()
    await purgeTeam(id)
    if (wasCurrent) switchTo(remaining[0].id)
    removedFrom.value = name
  }

  async function purgeTeam(teamId: string): Promise<void> {
    await dropCachedTeam(teamId)
    const userId = session.userId()
    const keys = userId ? listWorkspaceKeys(teamId, userId) : []
    await Promise.all([
      ignoringErrors(deleteSendQueue(teamId)),
      ...keys.map((key) => ignoringErrors(removeStoredValue(key))),
    ])
  }

  function setCurrentRole(role: TeamRole): void {
    const team = current.value
    if (!team || team.role === role) return
    list.value = list.value.map((t) => (t.id === team.id ? { ...t, role } : t))
    storeList()
  }

  function takeRemovedFrom(): string | null {
    const name = removedFrom.value
    removedFrom.value = null
    return name
  }

  function reset(): void {
    list.value = []
    currentId.value = ''
    loaded.value = false
    removedFrom.value = null
  }

  return {
    list,
    currentId,
    loaded,
    removedFrom,
    current,
    currentName,
    currentRole,
    otherUnread,
    hasMultiple,
    has,
    restore,
    load,
    switchTo,
    onSwitch,
    leave,
    setCurrentRole,
    takeRemovedFrom,
    reset,
  }
})
