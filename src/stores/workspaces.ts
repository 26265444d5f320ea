// The user's teams (placeholder until the team stores land).
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import type { Team } from '../types/team'

export const useWorkspacesStore = defineStore('workspaces', () => {
  const list = ref<Team[]>([])
  const currentId = ref('')
  const current = computed(() => list.value.find((t) => t.id === currentId.value) ?? null)
  const currentName = computed(() => current.value?.name ?? '')
  const currentRole = computed(() => current.value?.role ?? '')
  return { list, currentId, current, currentName, currentRole }
})
