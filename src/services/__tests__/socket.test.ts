import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetNetworkStatus, initNetworkStatus } from '@/services/network'
import { enqueueSend, listQueuedSends } from '@/services/sendQueue'
import {
  clearOutbox,
  connectSocket,
  disconnectSocket,
  ensureSocketAlive,
  onConnectionStatus,
  onSocketMessage,
  resetSocketState,
  scheduleBackgroundClose,
  sendSocketMessage,
} from '@/services/socket'
import { resetStorageState, setStoredValue } from '@/services/storage'
import { FakeWebSocket, json, jwtExpiringIn, sessionPage, stubFetch } from '@/services/__tests__/helpers'

/** The status the socket reports to a listener right now. */
function connectionStatus(): string | undefined {
  let status: string | undefined
  onConnectionStatus((s) => (status = s))()
  return status
}

const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms)
const msg = (n: number) => ({ type: 'send_message', payload: { temp_id: `m${n}` } })

let token: string
let refreshes: number

beforeEach(async () => {
  vi.useFakeTimers()
  sessionPage()
  resetSocketState()
  resetNetworkStatus()
  FakeWebSocket.install()
  token = jwtExpiringIn(3600)
  await setStoredValue('token', token)
  await setStoredValue('refreshToken', 'r')
  refreshes = 0
  stubFetch((url) => {
    if (url.endsWith('/auth/refresh')) {
      refreshes += 1
      return json({ token: jwtExpiringIn(3600) })
    }
    return new Response('', { status: 404 })
  })
  for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
})

afterEach(() => {
  resetSocketState()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

/** Connects and lets the attempt create its socket. */
async function connect(team = 't1'): Promise<FakeWebSocket> {
  connectSocket(team, token)
  await tick(0)
  return FakeWebSocket.last()
}

/** Opens the socket and answers its first ping, as the service does. */
async function openAndAnswer(ws: FakeWebSocket): Promise<void> {
  ws.open()
  ws.receive({ type: 'pong' })
  await tick(0)
}

describe('reconnect back-off', () => {
  it('waits 1, 2, 4, 8, 16, 30, 30 s while sockets close before they open, renewing the token once', async () => {
    let ws = await connect()
    for (let i = 0; i < 7; i += 1) {
      ws.serverClose(1006)
      const before = FakeWebSocket.instances.length
      for (let waited = 0; FakeWebSocket.instances.length === before && waited < 60; waited += 1) await tick(1000)
      ws = FakeWebSocket.last()
    }
    const waits = FakeWebSocket.instances
      .slice(1)
      .map((s, i) => (s.createdAt - FakeWebSocket.instances[i].createdAt) / 1000)
    expect(waits).toEqual([1, 2, 4, 8, 16, 30, 30])
    expect(refreshes).toBe(1)
  })

  it('starts again at 1 s once a socket opened, even one the service closes at once', async () => {
    let ws = await connect()
    ws.serverClose()
    await tick(1000)
    ws = FakeWebSocket.last()
    ws.serverClose()
    await tick(2000)
    ws = FakeWebSocket.last()
    ws.open()
    expect(connectionStatus()).toBe('online')
    ws.serverClose(1008)
    const count = FakeWebSocket.instances.length
    await tick(999)
    expect(FakeWebSocket.instances.length).toBe(count)
    await tick(1)
    expect(FakeWebSocket.instances.length).toBe(count + 1)
  })

  it('runs no timer while the network is offline and waits the current delay once it returns', async () => {
    vi.stubGlobal('navigator', { ...navigator, onLine: false })
    await initNetworkStatus()
    const ws = await connect()
    ws.serverClose()
    await tick(120_000)
    expect(FakeWebSocket.instances).toHaveLength(1)
    expect(vi.getTimerCount()).toBe(0)
    window.dispatchEvent(new Event('online'))
    await tick(999)
    expect(FakeWebSocket.instances).toHaveLength(1)
    await tick(1)
    expect(FakeWebSocket.instances).toHaveLength(2)
  })
})

describe('connection', () => {
  it('keeps the open socket for the same team and replaces it for another', async () => {
    const ws = await connect('t1')
    await openAndAnswer(ws)
    connectSocket('t1', 'other-token')
    await tick(0)
    expect(FakeWebSocket.instances).toHaveLength(1)
    await connect('t2')
    expect(FakeWebSocket.instances).toHaveLength(2)
    expect(ws.readyState).toBe(FakeWebSocket.CLOSED)
    expect(FakeWebSocket.last().url).toMatch(/^ws:\/\/localhost:8080\/ws\/team\/t2\?token=/)
  })

  it('closes 10 s after going to the background without a reconnect, and opens again on the next connect', async () => {
    const ws = await connect()
    await openAndAnswer(ws)
    scheduleBackgroundClose()
    scheduleBackgroundClose()
    await tick(9_999)
    expect(ws.readyState).toBe(FakeWebSocket.OPEN)
    await tick(1)
    expect(connectionStatus()).toBe('offline')
    await tick(60_000)
    expect(FakeWebSocket.instances).toHaveLength(1)
    await connect()
    expect(FakeWebSocket.instances).toHaveLength(2)
  })

  it('never writes the token into a log line', async () => {
    const ws = await connect()
    await openAndAnswer(ws)
    ws.onerror?.(new Event('error'))
    ws.serverClose()
    await tick(1000)
    const logged = [console.info, console.warn, console.error].flatMap((f) =>
      vi.mocked(f).mock.calls.map((c) => c.map(String).join(' ')),
    )
    expect(logged.length).toBeGreaterThan(2)
    for (const line of logged) expect(line).not.toContain(token)
  })

  it('after disconnect leaves no timer, status offline, and ignores a late close of the old socket', async () => {
    const statuses: string[] = []
    onConnectionStatus((s) => statuses.push(s))
    const ws = await connect()
    await openAndAnswer(ws)
    disconnectSocket()
    ws.serverClose()
    await tick(60_000)
    expect(vi.getTimerCount()).toBe(0)
    expect(FakeWebSocket.instances).toHaveLength(1)
    expect(statuses).toEqual(['offline', 'connecting', 'online', 'offline'])
  })
})

describe('heartbeat and liveness', () => {
  it('pings every 30 s and any frame, not only pong, satisfies the wait', async () => {
    const ws = await connect()
    await openAndAnswer(ws)
    await tick(30_000)
    expect(ws.sent.filter((f) => (f as { type: string }).type === 'ping')).toHaveLength(2)
    await tick(9_000)
    ws.receive({ type: 'presence', payload: {} })
    await tick(5_000)
    expect(FakeWebSocket.instances).toHaveLength(1)
    expect(connectionStatus()).toBe('online')
  })

  it('replaces the socket when no frame answers a ping within 10 s', async () => {
    const ws = await connect()
    await openAndAnswer(ws)
    await tick(40_000)
    expect(ws.readyState).toBe(FakeWebSocket.CLOSED)
    expect(connectionStatus()).toBe('connecting')
    await tick(1000)
    expect(FakeWebSocket.instances).toHaveLength(2)
  })

  it('after a 90 s gap (sleep) probes instead of pinging, and replaces a silent socket after 3 s', async () => {
    const ws = await connect()
    await openAndAnswer(ws)
    const pings = () => ws.sent.filter((f) => (f as { type: string }).type === 'ping').length
    vi.setSystemTime(Date.now() + 90_000)
    await tick(30_000)
    expect(pings()).toBe(2) // the open ping and the probe's ping
    await tick(3_000)
    expect(ws.readyState).toBe(FakeWebSocket.CLOSED)
  })

  it('one liveness probe is shared and any frame settles it alive', async () => {
    const ws = await connect()
    await openAndAnswer(ws)
    const a = ensureSocketAlive()
    const b = ensureSocketAlive()
    expect(a).toBe(b)
    ws.receive({ type: 'typing', payload: {} })
    expect(await a).toBe(true)
  })
})

describe('incoming frames', () => {
  it('hands every frame but pong to each listener, containing a throwing one, and drops non-JSON', async () => {
    const got: string[] = []
    onSocketMessage(() => {
      throw new Error('bad store')
    })
    onSocketMessage((m) => got.push(m.type))
    const ws = await connect()
    await openAndAnswer(ws)
    ws.receive({ type: 'new_message', payload: {} })
    ws.receive('not json')
    ws.receive({ type: 'pong' })
    expect(got).toEqual(['new_message'])
  })
})

describe('frames sent while closed', () => {
  it('go out in order on the next open: older persisted ones, then memory, then new ones', async () => {
    await enqueueSend('t1', msg(0))
    const ws = await connect()
    expect(sendSocketMessage(msg(1))).toBe(false)
    expect(sendSocketMessage(msg(2))).toBe(false)
    await tick(0)
    ws.open()
    expect(sendSocketMessage(msg(3))).toBe(false)
    ws.receive({ type: 'pong' })
    expect(sendSocketMessage(msg(4))).toBe(false)
    await tick(0)
    expect(sendSocketMessage(msg(5))).toBe(true)
    expect(ws.frames()).toEqual([msg(0), msg(1), msg(2), msg(3), msg(4), msg(5)])
    expect(await listQueuedSends('t1')).toEqual([])
  })

  it('stay queued when the service accepts the socket and drops it before answering', async () => {
    await enqueueSend('t1', msg(1))
    const ws = await connect()
    ws.open()
    await tick(0)
    ws.serverClose(1000)
    await tick(0)
    expect(ws.frames()).toEqual([])
    expect((await listQueuedSends('t1')).map((e) => e.payload)).toEqual([msg(1)])
  })

  it('sent before any team was known go out first, ahead of the team’s stored queue', async () => {
    expect(sendSocketMessage(msg(1))).toBe(false)
    await enqueueSend('t1', msg(2))
    const ws = await connect()
    await openAndAnswer(ws)
    expect(sendSocketMessage(msg(3))).toBe(true)
    expect(ws.frames()).toEqual([msg(1), msg(2), msg(3)])
  })

  it('survive a reload through the persisted queue, nothing doubled', async () => {
    const ws = await connect()
    sendSocketMessage(msg(1))
    sendSocketMessage(msg(2))
    await tick(0)
    expect((await listQueuedSends('t1')).map((e) => e.payload)).toEqual([msg(1), msg(2)])
    ws.serverClose()
    resetSocketState() // the page reloads: memory is gone
    const again = await connect()
    await openAndAnswer(again)
    expect(again.frames()).toEqual([msg(1), msg(2)])
  })

  it('with no current team stay in memory, and clearOutbox drops them', async () => {
    expect(sendSocketMessage(msg(1))).toBe(false)
    await tick(0)
    clearOutbox()
    const ws = await connect()
    await openAndAnswer(ws)
    expect(ws.frames()).toEqual([])
  })
})

describe('frames of one team and another', () => {
  it('a frame put aside for t1 is kept for t1 when the user switches to t2 before it was stored', async () => {
    const first = await connect('t1')
    sendSocketMessage(msg(1))
    const second = await connect('t2')
    expect(first.readyState).toBe(FakeWebSocket.CLOSED)
    await openAndAnswer(second)
    expect(sendSocketMessage(msg(2))).toBe(true)
    expect(second.frames()).toEqual([msg(2)])
    expect((await listQueuedSends('t2')).map((e) => e.payload)).toEqual([])
    expect((await listQueuedSends('t1')).map((e) => e.payload)).toEqual([msg(1)])

    const back = await connect('t1')
    await openAndAnswer(back)
    expect(back.frames()).toEqual([msg(1)])
  })

  it('a frame still waiting in memory for an unanswered t1 socket never reaches the t2 socket', async () => {
    const first = await connect('t1')
    first.open()
    expect(sendSocketMessage(msg(1))).toBe(false)
    const second = await connect('t2')
    await openAndAnswer(second)
    expect(second.frames()).toEqual([])
    expect((await listQueuedSends('t1')).map((e) => e.payload)).toEqual([msg(1)])
  })
})

describe('a failed replay', () => {
  it('whose removal from the stored queue fails still sends everything in order before new frames', async () => {
    await enqueueSend('t1', msg(0))
    await enqueueSend('t1', msg(1))
    const ws = await connect()
    ws.open()
    sendSocketMessage(msg(2))
    vi.spyOn(localStorage, 'setItem').mockImplementationOnce(() => {
      throw new Error('quota exceeded')
    })
    ws.receive({ type: 'pong' })
    await tick(0)
    expect(sendSocketMessage(msg(3))).toBe(true)
    expect(ws.frames()).toEqual([msg(0), msg(1), msg(2), msg(3)])
  })

  it('whose queue cannot be read reconnects, and the next socket sends everything in order', async () => {
    await enqueueSend('t1', msg(0))
    resetStorageState() // a reload: the queue is read from page storage again
    const ws = await connect()
    ws.open()
    sendSocketMessage(msg(1))
    vi.spyOn(localStorage, 'getItem').mockImplementationOnce(() => {
      throw new Error('storage unavailable')
    })
    ws.receive({ type: 'pong' })
    await tick(0)
    expect(ws.readyState).toBe(FakeWebSocket.CLOSED)
    expect(sendSocketMessage(msg(2))).toBe(false)
    await tick(1000)
    const next = FakeWebSocket.last()
    expect(next).not.toBe(ws)
    await openAndAnswer(next)
    expect(sendSocketMessage(msg(3))).toBe(true)
    expect([...ws.frames(), ...next.frames()]).toEqual([msg(0), msg(1), msg(2), msg(3)])
  })
})
