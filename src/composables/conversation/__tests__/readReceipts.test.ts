import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { NetworkError, statusError } from '@/services/errors'
import type { Message } from '@/types/message'
import { createReadReceipts } from '../readReceipts'

const msg = (id: string, fields: Partial<Message> = {}): Message =>
  ({ id, channel_id: 'c1', sender_id: 'bo', created_at: '', content: id, ...fields }) as Message

type Answer = 'ok' | 'offline' | 404 | 401 | 403 | 500
/** A service whose answers are scripted per message (the last one repeats); each answer comes after 10 ms. */
function harness(messages: Message[], script: Record<string, Answer[]> = {}) {
  const calls: string[] = []
  const active = new Set<string>()
  let maxActive = 0
  let attention: ((a: boolean) => void) | null = null
  const viewing = { value: true }
  const applied = vi.fn()
  const receipts = createReadReceipts({
    messages: () => messages,
    channelId: () => 'c1',
    onScreen: () => true,
    tag: '[chat]',
    userId: () => 'me',
    teamId: () => 't1',
    activelyViewing: () => viewing.value,
    applied,
    onAttention: (fn) => {
      attention = fn
      return () => (attention = null)
    },
    post: (_t, _c, id) => {
      calls.push(id)
      active.add(id)
      maxActive = Math.max(maxActive, active.size)
      const list = script[id] ?? ['ok']
      const answer = list.length > 1 ? list.shift()! : list[0]!
      return new Promise((resolve, reject) =>
        setTimeout(() => {
          active.delete(id)
          if (answer === 'ok') resolve(null)
          else if (answer === 'offline') reject(new NetworkError())
          else reject(statusError('no', answer))
        }, 10),
      )
    },
  })
  return { receipts, calls, applied, viewing, maxActive: () => maxActive, attend: () => attention?.(true) }
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('read receipts', () => {
  it('reports ten messages four at a time, 250 ms after opening, each once', async () => {
    const messages = Array.from({ length: 10 }, (_, i) => msg(`m${i}`))
    const h = harness(messages)
    h.receipts.start()
    await vi.advanceTimersByTimeAsync(249)
    expect(h.calls).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(h.calls).toHaveLength(4)
    await vi.advanceTimersByTimeAsync(2000)
    expect([...h.calls].sort()).toEqual(messages.map((m) => m.id).sort())
    expect(h.maxActive()).toBe(4)
    expect(h.applied).toHaveBeenCalledWith('m0', 'me', 'c1')
  })

  it('never reports own, pending or already-read messages', async () => {
    const h = harness([
      msg('mine', { sender_id: 'me' }),
      msg('local-1-abc', {}),
      msg('seen', { read_by: ['me'] }),
      msg('other'),
    ])
    h.receipts.start()
    await vi.advanceTimersByTimeAsync(1000)
    expect(h.calls).toEqual(['other'])
  })

  it.each<[string, Answer[], number]>([
    ['404 gives up at once', [404], 1],
    ['401 gives up at once', [401], 1],
    ['403 gives up at once', [403], 1],
    ['500 is given up after eight tries', [500], 8],
    ['a failure then a success stops there', [500, 'ok'], 2],
  ])('%s', async (_, answers, tries) => {
    const h = harness([msg('x')], { x: answers })
    h.receipts.start()
    await vi.advanceTimersByTimeAsync(10 * 60_000)
    expect(h.calls).toHaveLength(tries)
  })

  it('backs off 1 s, 2 s, 4 s while offline without counting, and a sweep resets the spacing', async () => {
    const h = harness([msg('x')], { x: ['offline', 'offline', 'offline', 'offline', 'ok'] })
    h.receipts.start()
    const times: number[] = []
    const start = Date.now()
    for (let i = 0; i < 3; i++) {
      const before = h.calls.length
      while (h.calls.length === before) await vi.advanceTimersByTimeAsync(50)
      times.push(Date.now() - start)
    }
    // 250 ms to the first; the second 1 s after the first failed; the third 2 s after that.
    expect(times[1]! - times[0]!).toBeGreaterThanOrEqual(1000)
    expect(times[2]! - times[1]!).toBeGreaterThanOrEqual(2000)
    // The third failure makes the streak 3: the next try would be 4 s later; a sweep brings it to 250 ms.
    await vi.advanceTimersByTimeAsync(20)
    const before = h.calls.length
    h.receipts.sweep()
    await vi.advanceTimersByTimeAsync(260)
    expect(h.calls.length).toBe(before + 1)
    // Offline failures never count against the message: it is still reported.
    await vi.advanceTimersByTimeAsync(60_000)
    expect(h.applied).toHaveBeenCalledTimes(1)
  })

  it('sends nothing while the user is not looking, and sweeps when attention returns', async () => {
    const h = harness([msg('x')])
    h.viewing.value = false
    h.receipts.start()
    await vi.advanceTimersByTimeAsync(5000)
    expect(h.calls).toEqual([])
    h.viewing.value = true
    h.attend()
    await vi.advanceTimersByTimeAsync(250)
    expect(h.calls).toEqual(['x'])
  })

  it('forgets done and given-up messages on reset (a channel switch)', async () => {
    const h = harness([msg('x')], { x: [404, 'ok'] })
    h.receipts.start()
    await vi.advanceTimersByTimeAsync(1000)
    h.receipts.sweep()
    await vi.advanceTimersByTimeAsync(1000)
    expect(h.calls).toEqual(['x'])
    h.receipts.reset()
    h.receipts.sweep()
    await vi.advanceTimersByTimeAsync(1000)
    expect(h.calls).toEqual(['x', 'x'])
  })
})
