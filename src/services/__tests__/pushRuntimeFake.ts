// Stands in for the mobile runtime's push plugins. A test hands in a phone's
// plugins with `setPhone`; without one, the page's own runtime answers (not the
// mobile shell). Test files take it with
//   vi.mock('@/services/pushRuntime', () => import('@/services/__tests__/pushRuntimeFake'))
import { vi } from 'vitest'
import type { PushRuntime } from '@/services/pushRuntime'

const actual = await vi.importActual<typeof import('@/services/pushRuntime')>('@/services/pushRuntime')
let phone: PushRuntime | null = null

export function pushRuntime(): PushRuntime {
  return phone ?? actual.pushRuntime()
}

/** The phone whose plugins push and the settings use from now on; null for none. */
export function setPhone(next: PushRuntime | null): void {
  phone = next
}
