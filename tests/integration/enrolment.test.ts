// @vitest-environment node
// A first-time member against the real stand-in: their authenticator is set up only
// through the enrolment an admin opened, the sign-in screen's client enrols them, and
// the enrolment closes behind them. Sign-in tells nothing about numbers it cannot sign in.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { MemoryStorage } from './memoryStorage'
import { preparePage, releasePage, signInOverRest, totpCode } from './pageClient'
import { startStandInService, type StandInService } from './standInService'

const OWNER = '+85512345678'
const SOPHEA = '+85512345682' // a member whom no admin has given an enrolment
const NEWCOMER = { phone: '+85512399001', name: 'Kanha Phan' }

let service: StandInService

beforeAll(async () => {
  service = await startStandInService()
})
afterAll(() => service?.stop())
beforeEach(() => preparePage(service, { storage: new MemoryStorage() }))
afterEach(() => releasePage())

async function authClient() {
  vi.resetModules()
  return import('@/services/authApi')
}

describe('a first-time member', () => {
  it('cannot set up an authenticator without an open enrolment, nor tell numbers apart', async () => {
    const auth = await authClient()
    const notReady = await auth.startLogin(SOPHEA)
    expect(notReady.provisioning_url).toBeUndefined()
    expect(notReady.setup_complete).toBeUndefined()
    // An unknown number looks like an enrolled account, and its code is merely wrong.
    const unknown = await auth.startLogin('+85599999999')
    expect(unknown.setup_complete).toBe(true)
    await expect(auth.verifyLoginTotp(unknown.user_id, '123456')).rejects.toThrow()
  })

  it('enrols through the enrolment the admin opened, which then closes', async () => {
    const owner = await signInOverRest(service, OWNER)
    const opened = await service.call<{ provisioning_url: string; user_id: string }>(
      'POST',
      '/teams/t_demo/members',
      { display_name: NEWCOMER.name, phone: NEWCOMER.phone, role: 'member' },
      owner.token,
    )
    const auth = await authClient()
    const start = await auth.startLogin(NEWCOMER.phone)
    expect(start.user_id).toBe(opened.user_id)
    expect(start.provisioning_url).toBe(opened.provisioning_url)
    const login = await auth.verifyLoginTotp(start.user_id, await totpCode(service, NEWCOMER.phone))
    expect(login.user.display_name).toBe(NEWCOMER.name)
    // Nobody else gets the secret any more.
    const again = await auth.startLogin(NEWCOMER.phone)
    expect(again).toEqual({ user_id: opened.user_id, setup_complete: true })
  })
})
