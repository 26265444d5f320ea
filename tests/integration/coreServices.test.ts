// @vitest-environment node
// The core services against the real stand-in service: sign-in, token refresh
// on 401, and the send queue across an outage and a page reload, over a real
// WebSocket.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { MemoryStorage } from './memoryStorage'
import { preparePage, releasePage, signInThroughPage, whenOnline } from './pageClient'
import { startStandInService, until, type StandInService } from './standInService'

const PHONE = '+85512345678'
const TEAM = 't_demo'
const CHANNEL = 'c_general'

let service: StandInService
const storage = new MemoryStorage()

function control(method: string, path: string, body?: unknown): Promise<Record<string, unknown>> {
  return service.call(method, path, body)
}

/** A freshly loaded page: every core module imported anew against the service. */
async function loadPage() {
  vi.resetModules()
  const [api, errors, auth, session, socket, store] = await Promise.all([
    import('../../src/services/api'),
    import('../../src/services/errors'),
    import('../../src/services/authApi'),
    import('../../src/services/session'),
    import('../../src/services/socket'),
    import('../../src/services/storage'),
  ])
  const reload = vi.fn()
  session.sessionNavigation.reloadToRoot = reload
  return { api, errors, auth, session, socket, store, reload }
}
type Page = Awaited<ReturnType<typeof loadPage>>

async function signIn(page: Page) {
  const result = await signInThroughPage(service, page.auth, PHONE)
  await page.store.setStoredValue('token', result.token)
  await page.store.setStoredValue('refreshToken', result.refresh_token)
  return result
}

beforeAll(async () => {
  service = await startStandInService()
})

afterAll(() => service?.stop())

let page: Page

beforeEach(async () => {
  storage.clear()
  await preparePage(service, { storage })
  page = await loadPage()
})

afterEach(() => {
  page.socket.resetSocketState()
  releasePage()
})

describe('sign-in and refresh', () => {
  it('signs in with the authenticator code and calls the API with the token', async () => {
    expect(await page.auth.requestLoginOtp(PHONE)).not.toHaveProperty('debug_code')
    const start = await page.auth.startLogin(PHONE)
    expect(start).toEqual({ user_id: expect.any(String), setup_complete: true })

    const wrong = await page.auth.verifyLoginTotp(start.user_id, '000000').catch((e: unknown) => e)
    expect(page.errors.getErrorStatus(wrong)).toBeGreaterThanOrEqual(400)
    expect(page.errors.parseServerError(wrong)?.code).toBe('invalid_code')

    const result = await signIn(page)
    expect(result.user.id).toBe('u_owner')
    expect(await page.api.apiGet('/teams')).toEqual({
      teams: expect.arrayContaining([
        { id: TEAM, name: expect.any(String), role: 'owner', unread: expect.any(Number) },
      ]),
    })
  })

  it('refreshes once on a 401 and repeats the request with the new token', async () => {
    await signIn(page)
    await control('POST', '/_control/faults', { unauthorized_once: true })
    const sent = vi.spyOn(globalThis, 'fetch')
    await page.api.apiGet('/teams')
    const paths = sent.mock.calls.map(([url]) => new URL(String(url)).pathname)
    expect(paths).toEqual(['/teams', '/auth/refresh', '/teams'])
    expect(page.reload).not.toHaveBeenCalled()
  })

  it('ends the session when the service refuses the refresh token', async () => {
    await signIn(page)
    await control('POST', '/_control/faults', { unauthorized_once: true, refuse_refresh: true })
    await expect(page.api.apiGet('/teams')).rejects.toThrow('Unauthorized')
    expect(await page.store.getStoredValue('token')).toBeNull()
    expect(page.reload).toHaveBeenCalledTimes(1)
  })
})

describe('frames sent while the service is unreachable', () => {
  const run = Math.random().toString(36).slice(2, 8)
  const frame = (n: number) => ({
    type: 'send_message',
    payload: { channel_id: CHANNEL, content: `queued ${run} ${n}`, temp_id: `local-${run}-${n}` },
  })

  const online = (p: Page) => whenOnline(p.socket)

  /** Our test messages in the channel, oldest first. */
  async function delivered(p: Page): Promise<string[]> {
    const page = (await p.api.apiGet<{ messages: { content: string; seq: number }[] }>(
      `/teams/${TEAM}/channels/${CHANNEL}/messages?limit=200`,
    )) ?? { messages: [] }
    return page.messages
      .filter((m) => m.content.startsWith(`queued ${run} `))
      .sort((a, b) => a.seq - b.seq)
      .map((m) => m.content.slice(`queued ${run} `.length))
  }

  /** Signs in, opens the team socket, then makes the service drop every new socket and closes ours. */
  async function connectThenCutOff(p: Page): Promise<void> {
    const { token } = await signIn(p)
    p.socket.connectSocket(TEAM, token)
    await online(p)
    await control('POST', '/_control/faults', { close_after_open: true })
    p.socket.closeSocketNow()
  }

  async function expectAllFourInOrder(p: Page): Promise<void> {
    await until('four messages', async () => ((await delivered(p)).length >= 4 ? true : undefined))
    expect(await delivered(p)).toEqual(['1', '2', '3', '4'])
  }

  it('arrive in order after the service comes back, nothing lost and nothing doubled', async () => {
    await connectThenCutOff(page)
    expect(page.socket.sendSocketMessage(frame(1))).toBe(false)
    expect(page.socket.sendSocketMessage(frame(2))).toBe(false)
    await page.socket.ensureSocketAlive() // tries at once; the service accepts and closes
    await until('the service to close the new socket', () =>
      vi.mocked(console.info).mock.calls.some(([tag]) => tag === '[ws] close') ? true : undefined,
    )
    expect(page.socket.sendSocketMessage(frame(3))).toBe(false)
    await control('POST', '/_control/faults', { close_after_open: false })

    await online(page)
    page.socket.sendSocketMessage(frame(4))
    await expectAllFourInOrder(page)
  }, 15_000)

  it('keep their order across a page reload', async () => {
    await connectThenCutOff(page)
    page.socket.sendSocketMessage(frame(1))
    page.socket.sendSocketMessage(frame(2))
    page.socket.sendSocketMessage(frame(3))
    const persisted = await import('../../src/services/sendQueue')
    await until('three persisted frames', async () =>
      (await persisted.listQueuedSends(TEAM)).length === 3 ? true : undefined,
    )

    page.socket.resetSocketState() // the page goes away
    await control('POST', '/_control/faults', { close_after_open: false })
    page = await loadPage()
    page.socket.connectSocket(TEAM, (await page.store.getStoredValue('token')) as string)
    await online(page)
    page.socket.sendSocketMessage(frame(4))

    await expectAllFourInOrder(page)
    const left = await import('../../src/services/sendQueue')
    expect(await left.listQueuedSends(TEAM)).toEqual([])
  }, 15_000)
})
