// The board's members as the card controls need them: loaded on demand, sorted
// with the signed-in user first, then by name.
import { computed, ref } from 'vue'
import { useAuthStore } from '@/stores/auth'
import { useBoardsStore } from '@/stores/boards'
import { errorKeyOf } from '@/stores/errorKey'
import type { BoardMember } from '@/types/board'

export function sortMembers(members: readonly BoardMember[], me: string, locale: string): BoardMember[] {
  return [...members].sort((a, b) => {
    if (a.user_id === me) return -1
    if (b.user_id === me) return 1
    return a.display_name.localeCompare(b.display_name, locale)
  })
}

/** Toggles one id in a selection. */
export const toggleId = (ids: readonly string[], id: string) =>
  ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id]

/**
 * Someone else may have changed the list since this user started choosing: apply
 * only this user's own additions and removals (chosen against base) to the list
 * the card holds now, so neither editor's change is silently lost.
 */
export function mergeListChange(base: readonly string[], chosen: readonly string[], current: readonly string[]): string[] {
  const added = chosen.filter((id) => !base.includes(id))
  const removed = new Set(base.filter((id) => !chosen.includes(id)))
  const next = current.filter((id) => !removed.has(id))
  for (const id of added) if (!next.includes(id)) next.push(id)
  return next
}

export function useBoardMembers(teamId: () => string, boardId: () => string) {
  const boards = useBoardsStore()
  const auth = useAuthStore()
  const loading = ref(false)
  const error = ref('')
  const me = computed(() => auth.user?.id ?? '')
  const members = computed(() => boards.members.get(boardId()) ?? [])
  const loaded = computed(() => boards.members.has(boardId()))

  async function load(): Promise<void> {
    if (!teamId() || !boardId()) return
    loading.value = true
    error.value = ''
    try {
      await boards.loadMembers(teamId(), boardId())
    } catch (e) {
      error.value = errorKeyOf(e)
    } finally {
      loading.value = false
    }
  }

  return { members, loaded, loading, error, me, load }
}
