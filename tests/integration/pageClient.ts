// What every integration test does around a page: the stand-in reset and the page's
// globals stubbed before each test, signing in with the authenticator code the control
// API reads out, acting as another user, and a fresh module graph with its own Pinia
// for each client, signed in to one team.
import { vi } from 'vitest'
import { WebSocket as NodeWebSocket } from 'ws'
import type { LoginResult } from '../../src/services/authApi'
import { enterTeam, sessionUser } from '../../src/stores/__tests__/signedIn'
import type { TeamRole } from '../../src/types/team'
import { until, type StandInService } from './standInService'

/** Page storage that keeps nothing: each page keeps its own in-memory mirror, as on two devices. */
export const noStorage = {
  length: 0,
  key: () => null,
  getItem: () => null,
  setItem: () => {},
  removeItem: () => {},
  clear: () => {},
}

/**
 * Before each test: the service back to its seed, the page's storage and WebSocket in
 * place (plus any `globals`), the API origin pointing at the service, console quiet.
 */
export async function preparePage(
  service: StandInService,
  { storage = noStorage, globals = {} }: { storage?: object; globals?: Record<string, unknown> } = {},
): Promise<void> {
  await service.call('POST', '/_control/reset')
  vi.stubGlobal('localStorage', storage)
  vi.stubGlobal('WebSocket', NodeWebSocket)
  for (const [name, value] of Object.entries(globals)) vi.stubGlobal(name, value)
  vi.stubEnv('VITE_API_ORIGIN', service.origin)
  for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
}

/** What the pages opened since `preparePage` must undo, newest first. */
const closers: (() => void)[] = []

/** After each test: the pages opened by `openTeamPage` closed, the stubs of `preparePage` undone. */
export function releasePage(): void {
  for (const close of closers.splice(0).reverse()) close()
  vi.unstubAllEnvs()
  vi.unstubAllGlobals()
}

/** The authenticator's current code for a phone, read through the control API. */
export async function totpCode(service: StandInService, phone: string): Promise<string> {
  const { code } = await service.call<{ code: string }>('GET', `/_control/totp?phone=${encodeURIComponent(phone)}`)
  return code
}

/** Signs in over plain REST, as another device would: a session of its own. */
export async function signInOverRest(service: StandInService, phone: string): Promise<LoginResult> {
  const start = await service.call<{ user_id: string }>('POST', '/auth/start', { phone })
  return service.call('POST', '/auth/verify_totp', { user_id: start.user_id, code: await totpCode(service, phone) })
}

/** Signs in through the page's own auth client, as the sign-in screen does. */
export async function signInThroughPage(
  service: StandInService,
  auth: typeof import('../../src/services/authApi'),
  phone: string,
) {
  const start = await auth.startLogin(phone)
  return auth.verifyLoginTotp(start.user_id, await totpCode(service, phone))
}

export interface ActOutcome<T> {
  ok: boolean
  status: number
  result: T
}

/** Acts as another user through the control API; the service's answer, refused or not. */
export function tryAct<T = unknown>(
  service: StandInService,
  as: string,
  action: string,
  fields: Record<string, unknown>,
): Promise<ActOutcome<T>> {
  return service.call<ActOutcome<T>>('POST', '/_control/act', { as, action, ...fields })
}

/** Acts as another user; the action must succeed, its result is the answer. */
export async function act<T = Record<string, unknown>>(
  service: StandInService,
  as: string,
  action: string,
  fields: Record<string, unknown>,
): Promise<T> {
  const out = await tryAct<T>(service, as, action, fields)
  if (!out.ok) throw new Error(`${action} as ${as}: ${out.status} ${JSON.stringify(out.result)}`)
  return out.result
}

/** Resolves once the page's team socket is open. */
export function whenOnline(socket: typeof import('../../src/services/socket'), ms?: number): Promise<true> {
  return until('the socket to open', () => (socket.isSocketOpen() ? true : undefined), ms)
}

export interface TeamPageOptions {
  team: string
  role: TeamRole
  user: { id: string; phone: string; name: string }
  token: string
  refreshToken: string
}

/**
 * One client: a fresh module graph with its own Pinia, the tokens in its storage, the
 * team chosen and the user known, as after the sign-in screen. The stores a test needs
 * besides are imported after this call, so they belong to the same graph; `connect`
 * opens the team socket once the test has subscribed what it listens with. The page's
 * socket is reset by `releasePage`, after what `onClose` adds.
 */
export async function openTeamPage({ team, role, user, token, refreshToken }: TeamPageOptions) {
  vi.resetModules()
  const { createPinia } = await import('pinia')
  const [storage, socket, workspacesMod, sessionMod] = await Promise.all([
    import('../../src/services/storage'),
    import('../../src/services/socket'),
    import('../../src/stores/workspaces'),
    import('../../src/stores/session'),
  ])
  await storage.setStoredValue('token', token)
  await storage.setStoredValue('refreshToken', refreshToken)
  const pinia = createPinia()
  const workspaces = workspacesMod.useWorkspacesStore(pinia)
  enterTeam(
    { session: sessionMod.useSessionStore(pinia), workspaces },
    sessionUser({ id: user.id, display_name: user.name, phone: user.phone, role, team_id: team }),
    { id: team, role },
  )
  closers.push(() => socket.resetSocketState())
  return {
    pinia,
    socket,
    workspaces,
    onClose(close: () => void) {
      closers.push(close)
    },
    async connect() {
      socket.connectSocket(team, token)
      await whenOnline(socket)
    },
  }
}
