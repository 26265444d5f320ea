import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  beginSendingIndicator,
  endSendingIndicator,
  noteTyping,
  resetIndicators,
  stopAllIndicators,
  startVoicingIndicator,
} from '@/services/activity'
import { listQueuedSends } from '@/services/sendQueue'
import { connectSocket, resetSocketState } from '@/services/socket'
import { setStoredValue } from '@/services/storage'
import { FakeWebSocket, jwtExpiringIn, webPage } from '@/services/__tests__/helpers'

const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms)
let ws: FakeWebSocket
let t0: number

/** Activity frames the socket carried, as [seconds since start, channel, kind, state]. */
function activity(): [number, string, string, string][] {
  return ws.timeline
    .filter(([, f]) => f.type === 'activity')
    .map(([at, f]) => {
      const p = f.payload as { channel_id: string; kind: string; state: string }
      return [(at - t0) / 1000, p.channel_id, p.kind, p.state]
    })
}

beforeEach(async () => {
  vi.useFakeTimers()
  webPage()
  resetSocketState()
  resetIndicators()
  FakeWebSocket.install()
  vi.spyOn(console, 'info').mockImplementation(() => {})
  const token = jwtExpiringIn(3600)
  await setStoredValue('token', token)
  connectSocket('t1', token)
  await tick(0)
  ws = FakeWebSocket.last()
  ws.open()
  ws.receive({ type: 'pong' })
  t0 = Date.now()
})
afterEach(() => {
  resetIndicators()
  resetSocketState()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('typing', () => {
  it('sends start at 0, 4 and 8 s while typing, and one stop 5 s after the last key', async () => {
    for (let s = 0; s < 10; s += 1) {
      noteTyping('c1')
      await tick(1000)
    }
    expect(activity()).toEqual([
      [0, 'c1', 'typing', 'start'],
      [4, 'c1', 'typing', 'start'],
      [8, 'c1', 'typing', 'start'],
    ])
    await tick(5000)
    expect(activity().slice(3)).toEqual([
      [12, 'c1', 'typing', 'start'],
      [14, 'c1', 'typing', 'stop'],
    ])
  })

  it('sends and keeps nothing while the socket is closed, and repeats once it is back', async () => {
    ws.serverClose()
    startVoicingIndicator('c1')
    await tick(3000)
    expect(await listQueuedSends('t1')).toEqual([])
    const next = FakeWebSocket.last()
    expect(next).not.toBe(ws)
    ws = next
    ws.open()
    ws.receive({ type: 'pong' })
    await tick(4000)
    expect(activity()).toEqual([[4, 'c1', 'voicing', 'start']])
  })
})

describe('sending', () => {
  it('lasts from the first upload start to the last upload end in a channel', async () => {
    beginSendingIndicator('c1', 'p1')
    await tick(1000)
    beginSendingIndicator('c1', 'p2')
    await tick(2000)
    endSendingIndicator('c1', 'p1')
    await tick(3000)
    endSendingIndicator('c1', 'p2')
    expect(activity()).toEqual([
      [0, 'c1', 'sending', 'start'],
      [4, 'c1', 'sending', 'start'],
      [6, 'c1', 'sending', 'stop'],
    ])
  })
})

describe('stopping everything', () => {
  it('stopAllIndicators sends one stop per indicator; resetIndicators sends none', async () => {
    noteTyping('c1')
    startVoicingIndicator('c2')
    stopAllIndicators()
    expect(activity().filter(([, , , s]) => s === 'stop')).toHaveLength(2)
    noteTyping('c3')
    resetIndicators()
    await tick(20_000)
    expect(activity().filter(([, c]) => c === 'c3')).toEqual([[0, 'c3', 'typing', 'start']])
  })
})
