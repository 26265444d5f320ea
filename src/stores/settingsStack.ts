// The settings layers of the phone layout: a settings page over the account
// tab (or the files page over home), and a member's details above the members list.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'

export type SettingsBase = '' | 'settings' | 'members' | 'devices' | 'files'

export const useSettingsStackStore = defineStore('settingsStack', () => {
  const base = ref<SettingsBase>('')
  const memberId = ref('')

  const settingsOpen = computed(() => base.value === 'settings')
  const membersOpen = computed(() => base.value === 'members')
  const devicesOpen = computed(() => base.value === 'devices')
  const filesOpen = computed(() => base.value === 'files')
  const memberOpen = computed(() => memberId.value !== '')
  const depth = computed(() => (base.value ? 1 : 0) + (memberOpen.value ? 1 : 0))

  function openBase(next: SettingsBase): void {
    base.value = next
    memberId.value = ''
  }

  function openMember(id: string): void {
    if (!id) return
    base.value = 'members'
    memberId.value = id
  }

  function pop(): void {
    if (memberOpen.value) memberId.value = ''
    else closeAll()
  }

  function closeAll(): void {
    base.value = ''
    memberId.value = ''
  }

  return {
    base,
    memberId,
    settingsOpen,
    membersOpen,
    devicesOpen,
    filesOpen,
    memberOpen,
    depth,
    openSettings: () => openBase('settings'),
    openMembers: () => openBase('members'),
    openDevices: () => openBase('devices'),
    openFiles: () => openBase('files'),
    openMember,
    pop,
    closeAll,
    reset: closeAll,
  }
})
