// @vitest-environment node
// A first-time member against the real stand-in: their authenticator is set up only
// through the enrolment an admin opened and handed over (sign-in never shows its secret),
// or, for a number the stand-in was started to open, through the setup step. Sign-in
// tells nothing about numbers it cannot sign in.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { MemoryStorage } from './memoryStorage'
import { preparePage, releasePage, signInOverRest, totpCode } from './pageClient'
import { SELF_ENROLLING_PHONE, startStandInService, type StandInService } from './standInService'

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

  it('signs in with the app set up from the enrolment the admin handed over, whose secret sign-in never shows', async () => {
    const owner = await signInOverRest(service, OWNER)
    const opened = await service.call<{ provisioning_url: string; user_id: string }>(
      'POST',
      '/teams/t_demo/members',
      { display_name: NEWCOMER.name, phone: NEWCOMER.phone, role: 'member' },
      owner.token,
    )
    const auth = await authClient()
    const start = await auth.startLogin(NEWCOMER.phone)
    expect(start).toEqual({ user_id: expect.any(String), setup_complete: true })
    const login = await auth.verifyLoginTotp(start.user_id, await totpCode(service, NEWCOMER.phone))
    expect(login.user).toMatchObject({ id: opened.user_id, display_name: NEWCOMER.name })
  })

  it('enrols through the setup step only where the stand-in was started to open the number', async () => {
    const auth = await authClient()
    const start = await auth.startLogin(SELF_ENROLLING_PHONE)
    expect(start.provisioning_url).toMatch(/^otpauth:\/\/totp\//)
    expect(start.backup_codes).toHaveLength(8)
    const login = await auth.verifyLoginTotp(start.user_id, await totpCode(service, SELF_ENROLLING_PHONE))
    expect(login.user.display_name).toBe('Lina Keo')
    // Enrolled: the secret is not given out again.
    expect(await auth.startLogin(SELF_ENROLLING_PHONE)).toEqual({ user_id: start.user_id, setup_complete: true })
  })
})
