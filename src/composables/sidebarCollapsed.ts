// Whether the desktop sidebar is collapsed: one page-wide flag, kept across
// restarts under "sidebar_collapsed".
import { readonly, ref, type Ref } from 'vue'
import { STORAGE_KEYS, getStoredValue, setStoredValue } from '@/services/storage'

const collapsed = ref(false)

export async function loadSidebarCollapsed(): Promise<boolean> {
  collapsed.value = (await getStoredValue(STORAGE_KEYS.sidebarCollapsed)) === 'true'
  return collapsed.value
}

export function useSidebarCollapsed(): Readonly<Ref<boolean>> {
  return readonly(collapsed)
}

export function setSidebarCollapsed(next: boolean): void {
  collapsed.value = next
  setStoredValue(STORAGE_KEYS.sidebarCollapsed, next ? 'true' : 'false').catch((e: unknown) =>
    console.warn('[layout] could not store the sidebar state', e),
  )
}
