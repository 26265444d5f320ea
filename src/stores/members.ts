// The members of the current team, for the member management screens.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import {
  deleteTeamMember,
  getTeamMembers,
  patchTeamMember,
  postMemberResetTotp,
  postTeamMember,
  sortByDisplayName,
} from '@/api/members'
import type { TeamMember, TeamRole, TotpEnrollment } from '@/types/team'
import { errorKeyOf } from './errorKey'
import { createTeamGuard } from './teamGuard'

/** An enrolment as the members screen shows it, as a QR code with its backup codes. */
export interface PendingQr {
  displayName: string
  url: string
  backupCodes: string[]
}

export const useMembersStore = defineStore('members', () => {
  const guard = createTeamGuard()

  const members = ref<TeamMember[]>([])
  const loading = ref(false)
  const error = ref('')
  const pendingQr = ref<PendingQr | null>(null)

  const byRole = (role: TeamRole) => computed(() => sortByDisplayName(members.value.filter((m) => m.role === role)))
  const owners = byRole('owner')
  const admins = byRole('admin')
  const regulars = byRole('member')
  const count = computed(() => members.value.length)

  function byId(id: string): TeamMember | null {
    return members.value.find((m) => m.id === id) ?? null
  }

  async function load(teamId: string): Promise<void> {
    const current = guard.begin(teamId)
    loading.value = true
    error.value = ''
    try {
      const reply = await getTeamMembers(teamId)
      if (current()) members.value = Array.isArray(reply?.members) ? reply.members : []
    } catch (e) {
      if (current()) error.value = errorKeyOf(e)
      throw e
    } finally {
      if (current.live()) loading.value = false
    }
  }

  async function add(
    teamId: string,
    displayName: string,
    phone: string,
    role: TeamRole = 'member',
  ): Promise<TotpEnrollment | null> {
    const enrollment = await postTeamMember(teamId, displayName, phone, role)
    await load(teamId)
    return enrollment
  }

  async function setRole(teamId: string, userId: string, role: TeamRole): Promise<TeamMember | null> {
    const current = guard.begin(teamId)
    const reply = await patchTeamMember(teamId, userId, role)
    if (current() && reply && typeof reply.role === 'string') setRoleById(userId, reply.role)
    return reply
  }

  async function remove(teamId: string, userId: string): Promise<void> {
    const current = guard.begin(teamId)
    await deleteTeamMember(teamId, userId)
    if (current()) removeById(userId)
  }

  async function resetTotp(teamId: string, userId: string): Promise<TotpEnrollment | null> {
    const enrollment = await postMemberResetTotp(teamId, userId)
    await load(teamId)
    return enrollment
  }

  function change(id: string, patch: Partial<TeamMember>): void {
    members.value = members.value.map((m) => (m.id === id ? { ...m, ...patch } : m))
  }

  function setRoleById(id: string, role: TeamRole): void {
    change(id, { role })
  }

  function setAvatarById(id: string, url: string | null): void {
    change(id, { avatar_url: url })
  }

  function removeById(id: string): void {
    members.value = members.value.filter((m) => m.id !== id)
  }

  function reset(): void {
    guard.reset()
    members.value = []
    error.value = ''
    pendingQr.value = null
    loading.value = false
  }

  return {
    members,
    loading,
    error,
    pendingQr,
    owners,
    admins,
    regulars,
    count,
    byId,
    load,
    add,
    setRole,
    remove,
    resetTotp,
    setRoleById,
    setAvatarById,
    removeById,
    reset,
  }
})
