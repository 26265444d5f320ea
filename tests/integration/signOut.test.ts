// @vitest-environment node
// Signing out against the real stand-in service: the sign-out reaches the
// service even when the access token has run out on this device, and the
// service session ends with it.
import { createPinia, setActivePinia } from 'pinia'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { MemoryStorage } from './memoryStorage'
import { preparePage, releasePage, signInThroughPage } from './pageClient'
import { startStandInService, until, type StandInService } from './standInService'

const PHONE = '+85512345678'

let service: StandInService

beforeAll(async () => {
  service = await startStandInService()
})
afterAll(() => service?.stop())

beforeEach(() => preparePage(service, { storage: new MemoryStorage() }))
afterEach(() => {
  vi.useRealTimers()
  releasePage()
})

async function signedIn() {
  vi.resetModules()
  const [authApi, authStore, storage] = await Promise.all([
    import('@/services/authApi'),
    import('@/stores/auth'),
    import('@/services/storage'),
  ])
  setActivePinia(createPinia())
  const answer = await signInThroughPage(service, authApi, PHONE)
  const auth = authStore.useAuthStore()
  await auth.setSession(answer.token, answer.refresh_token, answer.user)
  return { auth, storage, answer }
}

/** Whether the service still takes the access token. */
function teamsWith(token: string) {
  return service.call('GET', '/teams', undefined, token).then(
    () => 'answered',
    () => 'refused',
  )
}

describe('sign-out', () => {
  it.each([
    ['a live access token', 0],
    ['an access token that ran out on this device', 2 * 3600_000],
  ])('with %s ends the service session', async (_name, later) => {
    const { auth, storage } = await signedIn()
    vi.useFakeTimers({ toFake: ['Date'], now: Date.now() + later })
    const sent = vi.spyOn(globalThis, 'fetch')
    await auth.logout()
    // The expiry test has run; the wait below needs a clock that moves.
    vi.useRealTimers()
    const logout = await until('the sign-out request', async () => {
      const call = sent.mock.calls.find(([url]) => String(url).endsWith('/auth/logout'))
      if (!call) return undefined
      return call
    })
    await sent.mock.results[sent.mock.calls.indexOf(logout)].value
    const bearer = new Headers(logout[1]?.headers).get('Authorization')?.replace(/^Bearer /, '') ?? ''
    // A token that ran out here is renewed for the sign-out first.
    const paths = sent.mock.calls.map(([url]) => new URL(String(url)).pathname)
    expect(paths).toEqual(later ? ['/auth/refresh', '/auth/logout'] : ['/auth/logout'])
    expect(await teamsWith(bearer)).toBe('refused')
    expect(await storage.getStoredValue('token')).toBeNull()
  })
})
