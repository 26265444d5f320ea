import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { TeamMember } from '@/types/team'
import { useMembersStore } from '../members'
import { useWorkspacesStore } from '../workspaces'
import { TEAM, deferred, setUpStores, tearDownStores, type FakeService } from './fixtures'

const T = `/teams/${TEAM}`
let service: FakeService

const member = (id: string, display_name: string, role: TeamMember['role']): TeamMember => ({
  id,
  display_name,
  phone: '+855',
  role,
  is_active: true,
  avatar_url: null,
})

beforeEach(() => {
  service = setUpStores()
  service.on('GET', `${T}/members`, () => ({
    members: [member('u3', 'Zed', 'member'), member('u1', 'Ann', 'owner'), member('u2', 'bob', 'member')],
  }))
})
afterEach(tearDownStores)

describe('team members', () => {
  it('groups members by role, each by name', async () => {
    const store = useMembersStore()
    await store.load(TEAM)
    expect([store.owners, store.admins, store.regulars].map((l) => l.map((m) => m.display_name))).toEqual([
      ['Ann'],
      [],
      ['bob', 'Zed'],
    ])
    expect([store.count, store.loading, store.byId('u2')?.display_name]).toEqual([3, false, 'bob'])
  })

  it('adds a member and resets an authenticator, each followed by a fresh list and answered with the enrolment', async () => {
    const enrolment = { provisioning_url: 'otpauth://totp/x', backup_codes: ['1'] }
    service.on('POST', `${T}/members`, () => enrolment)
    service.on('POST', `${T}/members/u2/reset-totp`, () => enrolment)
    const store = useMembersStore()
    expect(await store.add(TEAM, 'New', '+85599999999')).toEqual(enrolment)
    expect(await store.resetTotp(TEAM, 'u2')).toEqual(enrolment)
    expect(service.calls.map((c) => `${c.method} ${c.path}`)).toEqual([
      `POST ${T}/members`,
      `GET ${T}/members`,
      `POST ${T}/members/u2/reset-totp`,
      `GET ${T}/members`,
    ])
    expect(service.calls[0].body).toEqual({ display_name: 'New', phone: '+85599999999', role: 'member' })
  })

  it('applies a role from the reply and a removal to the list', async () => {
    service.on('PATCH', `${T}/members/u2`, () => member('u2', 'bob', 'admin'))
    service.on('DELETE', `${T}/members/u3`, () => null)
    const store = useMembersStore()
    await store.load(TEAM)
    await store.setRole(TEAM, 'u2', 'admin')
    await store.remove(TEAM, 'u3')
    expect(store.members.map((m) => [m.id, m.role])).toEqual([
      ['u1', 'owner'],
      ['u2', 'admin'],
    ])
  })

  it('a failed load keeps the offline key and propagates', async () => {
    service.on('GET', `${T}/members`, () => {
      throw new Error('down')
    })
    const store = useMembersStore()
    await expect(store.load(TEAM)).rejects.toThrow()
    expect([store.error, store.loading]).toEqual(['errors.offline', false])
  })

  it('a list that answers after a team switch is dropped', async () => {
    const late = deferred()
    service.on('GET', `${T}/members`, () => late.promise)
    const workspaces = useWorkspacesStore()
    workspaces.list = [...workspaces.list, { id: 't2', name: 'Two', role: 'member', unread: 0 }]
    const store = useMembersStore()
    const loading = store.load(TEAM)
    workspaces.switchTo('t2')
    late.resolve({ members: [member('u1', 'Ann', 'owner')] })
    await loading
    expect(store.members).toEqual([])
  })
})
