// The member screens as an owner or admin uses them, against a stubbed members API.
import { enableAutoUnmount, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { createMemoryHistory, RouterView } from 'vue-router'
import { setWideLayout } from '@/components/ui/__tests__/kit'
import { createAppI18n } from '@/locales'
import { createAppRouter } from '@/router'
import { sessionPage, flushRoutes } from '@/services/__tests__/helpers'
import { useAuthStore } from '@/stores/auth'
import { useWorkspacesStore } from '@/stores/workspaces'
import type { TeamMember, TeamRole } from '@/types/team'

const api = vi.hoisted(() => ({
  getTeamMembers: vi.fn(),
  postTeamMember: vi.fn(),
  patchTeamMember: vi.fn(),
  deleteTeamMember: vi.fn(),
  postMemberResetTotp: vi.fn(),
}))
vi.mock('@/api/members', async (original) => ({ ...(await original<object>()), ...api }))

enableAutoUnmount(afterEach)

const person = (id: string, role: TeamRole): TeamMember => ({
  id,
  display_name: id[0]!.toUpperCase() + id.slice(1),
  phone: `+8551234${id.length}000`,
  role,
  is_active: true,
  avatar_url: null,
})
const TEAM = [person('dara', 'owner'), person('mealea', 'admin'), person('lina', 'member')]

async function open(path: string, as: { id: string; role: TeamRole }) {
  const pinia = createPinia()
  setActivePinia(pinia)
  const auth = useAuthStore()
  auth.token = 'x.y.z'
  auth.user = {
    id: as.id,
    display_name: as.id,
    avatar_url: null,
    phone: '+85500000000',
    role: as.role,
    is_active: true,
    team_id: 't1',
  }
  const workspaces = useWorkspacesStore()
  workspaces.list = [{ id: 't1', name: 'Team', role: as.role, unread: 0 }]
  workspaces.currentId = 't1'
  const router = createAppRouter(createMemoryHistory())
  await router.push(path)
  const wrapper = mount(defineComponent({ render: () => h(RouterView) }), {
    attachTo: document.body,
    global: { plugins: [pinia, router, createAppI18n('en')] },
  })
  await flushRoutes()
  return { wrapper, router }
}

beforeEach(() => {
  sessionPage()
  for (const fn of Object.values(api)) fn.mockReset()
  api.getTeamMembers.mockResolvedValue({ members: TEAM })
})

describe('member screens', () => {
  it.each(['/settings/members', '/settings/members/lina'])('send a plain member away from %s', async (path) => {
    const { router } = await open(path, { id: 'lina', role: 'member' })
    expect(router.currentRoute.value.path.startsWith('/settings/members')).toBe(false)
    expect(api.getTeamMembers).not.toHaveBeenCalled()
  })

  it.each([
    ['themselves', 'mealea', false],
    ['an owner', 'dara', false],
    ['a member', 'lina', true],
  ])('let an admin edit %s: %s', async (_who, id, editable) => {
    const { wrapper } = await open(`/settings/members/${id}`, { id: 'mealea', role: 'admin' })
    expect(wrapper.find('[data-testid="member-phone"]').text()).toBe(TEAM.find((m) => m.id === id)!.phone)
    expect(wrapper.text().includes('Reset 2FA')).toBe(editable)
    expect(wrapper.text().includes('Remove from team')).toBe(editable)
    expect(wrapper.find('[role="group"]').exists()).toBe(editable)
  })

  it.each([
    ['wide', true],
    ['narrow', false],
  ])('in the %s layout the add button sits in the header: %s', async (_, wide) => {
    setWideLayout(wide)
    await open('/settings/members', { id: 'dara', role: 'owner' })
    await nextTick()
    const add = document.querySelector('button[aria-label="Add member"]')!
    expect(document.querySelector('header')!.contains(add)).toBe(wide)
  })

  it('closes the add sheet without a QR code when the reply opened no enrolment', async () => {
    api.postTeamMember.mockResolvedValue({ user_id: 'u9', display_name: 'Anan' })
    await open('/settings/members', { id: 'dara', role: 'owner' })
    document.querySelector<HTMLButtonElement>('button[aria-label="Add member"]')!.click()
    await flushRoutes()
    const name = document.querySelector<HTMLInputElement>(
      '[data-testid="add-member-name"] input, input[data-testid="add-member-name"]',
    )!
    name.value = 'Anan'
    name.dispatchEvent(new Event('input'))
    const phone = document.querySelector<HTMLInputElement>('input[type="tel"]')!
    phone.value = '12345699'
    phone.dispatchEvent(new Event('input'))
    await flushRoutes()
    const submit = [...document.querySelectorAll<HTMLButtonElement>('form button')].find((b) =>
      b.textContent?.includes('Add member'),
    )!
    submit.click()
    await flushRoutes()
    expect(api.postTeamMember).toHaveBeenCalledWith('t1', 'Anan', expect.stringMatching(/^\+\d+$/), 'member')
    expect(document.body.textContent).not.toContain('New member QR code')
    expect(document.querySelector('form.add-member')).toBeNull()
  })

  it('shows a reset’s enrolment under the screen’s own label and forgets it on Done', async () => {
    const url = 'otpauth://totp/Orvendal:lina?secret=JBSWY3DPEHPK3PXP&issuer=Orvendal'
    api.postMemberResetTotp.mockResolvedValue({
      display_name: 'Lina',
      provisioning_url: url,
      backup_codes: ['a1', 'b2'],
    })
    await open('/settings/members/lina', { id: 'dara', role: 'owner' })
    ;[...document.querySelectorAll<HTMLElement>('button, [role="button"]')]
      .find((b) => b.textContent?.includes('Reset 2FA'))!
      .click()
    await vi.waitFor(() => expect(document.querySelector('[role="dialog"] img')).not.toBeNull())
    expect(document.querySelector('[role="dialog"] img')!.getAttribute('alt')).toBe('TOTP QR')
    expect(document.querySelector('[role="dialog"] h2')!.textContent).toBe('New authenticator QR code')
    expect(document.body.textContent).toContain(url)
    ;[...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')]
      .find((b) => b.textContent?.includes('Done'))!
      .click()
    await flushRoutes()
    expect(document.body.textContent).not.toContain('JBSWY3DPEHPK3PXP')
  })
})
