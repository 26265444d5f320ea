import { enableAutoUnmount, flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mountKit } from '@/components/ui/__tests__/kit'
import { useNotificationsSwitch } from '../notificationsSwitch'

const system = vi.hoisted(() => ({
  permission: 'granted' as 'granted' | 'prompt' | 'denied',
  stored: true,
  allowOnRequest: true,
  blockOnRequest: false,
  foreground: null as null | (() => void),
}))

vi.mock('@/services/push', () => ({
  getNotificationPermission: vi.fn(async () => system.permission),
  openNotificationSettings: vi.fn(async () => {}),
  setNotificationsEnabled: vi.fn(async (on: boolean) => {
    system.stored = on
    if (!on) return { enabled: false, blocked: false }
    if (system.blockOnRequest) return { enabled: false, blocked: true }
    return { enabled: system.allowOnRequest, blocked: false }
  }),
}))
vi.mock('@/services/displayPreferences', () => ({ loadNotificationsEnabled: vi.fn(async () => system.stored) }))
vi.mock('@/services/lifecycle', () => ({
  onForeground: vi.fn((listener: () => void) => {
    system.foreground = listener
    return () => (system.foreground = null)
  }),
}))

enableAutoUnmount(afterEach)
beforeEach(() => {
  Object.assign(system, { permission: 'granted', stored: true, allowOnRequest: true, blockOnRequest: false })
})

async function mountSwitch() {
  let state!: ReturnType<typeof useNotificationsSwitch>
  mountKit(
    defineComponent(() => {
      state = useNotificationsSwitch()
      return () => h('div')
    }),
  )
  await flushPromises()
  return state
}

describe('the notification switch', () => {
  it.each([
    ['granted and not turned off', 'granted', true, true],
    ['granted but turned off', 'granted', false, false],
    ['not yet allowed by the system', 'prompt', true, false],
  ] as const)('reads on when %s: %s', async (_name, permission, stored, on) => {
    system.permission = permission
    system.stored = stored
    expect((await mountSwitch()).enabled.value).toBe(on)
  })

  it('shows the refusal of the desktop permission as off', async () => {
    system.allowOnRequest = false
    system.stored = false
    const s = await mountSwitch()
    await s.toggle(true)
    expect(s.enabled.value).toBe(false)
    expect(s.blockedOpen.value).toBe(false)
  })

  it('opens the blocked dialog, and turns itself on after the user allowed it in the system settings', async () => {
    system.permission = 'denied'
    system.blockOnRequest = true
    const s = await mountSwitch()
    await s.toggle(true)
    expect(s.blockedOpen.value).toBe(true)
    await s.openSettings()
    expect(s.blockedOpen.value).toBe(false)

    system.permission = 'granted'
    system.blockOnRequest = false
    system.foreground?.()
    await flushPromises()
    expect(s.enabled.value).toBe(true)
    expect(system.stored).toBe(true)
  })
})
