import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  postMultipartWithProgress,
  startProgressCreep,
  uploadChunks,
  uploadNativeFileChunks,
} from '@/data/uploads/client'
import { resetStorageState } from '@/services/storage'
import { FakeXhr, type XhrAnswer } from './fakeXhr'

const fetchCalls: { url: string; method: string }[] = []

beforeEach(() => {
  resetStorageState()
  FakeXhr.reset()
  fetchCalls.length = 0
  vi.stubGlobal('XMLHttpRequest', FakeXhr)
  localStorage.setItem('token', 't1')
  localStorage.setItem('refreshToken', 'r1')
  vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
    const url = String(input)
    fetchCalls.push({ url, method: init?.method ?? 'GET' })
    if (url.endsWith('/auth/refresh')) return new Response(JSON.stringify({ token: 't2' }), { status: 200 })
    return new Response(null, { status: 204 })
  })
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  localStorage.clear()
})

const chunkCalls = () => FakeXhr.sent.filter((x) => x.url.includes('/chunks/'))

describe('chunked uploads', () => {
  it('sends 10 MB as chunks of 4, 4 and 2 MB and reports 40, 80 and 100 after them', async () => {
    const blob = new Blob([new Uint8Array(10_000_000)])
    const seen: number[] = []
    await uploadChunks('t1', 's1', blob, 4_000_000, (p) => seen.push(p))
    expect(chunkCalls().map((x) => [x.url.replace(/^.*\/upload/, ''), (x.body as Uint8Array).length])).toEqual([
      ['/sessions/s1/chunks/0', 4_000_000],
      ['/sessions/s1/chunks/1', 4_000_000],
      ['/sessions/s1/chunks/2', 2_000_000],
    ])
    expect(chunkCalls().every((x) => x.headers.Authorization === 'Bearer t1')).toBe(true)
    expect(seen.filter((p) => [40, 80, 100].includes(p))).toEqual([40, 80, 100])
    expect([...seen].sort((a, b) => a - b)).toEqual(seen)
  })

  it('retries a failing chunk after 1 s and then 2 s', async () => {
    vi.useFakeTimers()
    let n = 0
    FakeXhr.answer = () => (++n <= 2 ? { status: 500, text: 'busy' } : { status: 200 })
    const done = uploadChunks('t1', 's1', new Blob(['abc']), 10)
    await vi.advanceTimersByTimeAsync(999)
    expect(chunkCalls()).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(chunkCalls()).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(1999)
    expect(chunkCalls()).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(1)
    await expect(done).resolves.toBeUndefined()
    expect(chunkCalls()).toHaveLength(3)
  })

  it.each<[string, (onPercent: (p: number) => void) => Promise<unknown>, [number, number, XhrAnswer][]]>([
    [
      'a chunk retried after it had got most of the way',
      (on) => uploadChunks('t1', 's1', new Blob([new Uint8Array(100)]), 50, on),
      [
        [40, 50, { status: 500 }],
        [10, 50, { status: 200 }],
        [25, 50, { status: 200 }],
      ],
    ],
    [
      'a multipart upload repeated after a 401',
      (on) => postMultipartWithProgress('/teams/t1/upload/file', new FormData(), on),
      [
        [60, 100, { status: 401 }],
        [20, 100, { status: 200, text: '{}' }],
      ],
    ],
  ])('progress never goes back on %s', async (_name, run, script) => {
    vi.useFakeTimers()
    let n = 0
    FakeXhr.answer = (xhr) => {
      const [loaded, total, answer] = script[n++]
      xhr.upload.onprogress?.({ lengthComputable: true, loaded, total } as ProgressEvent)
      return answer
    }
    const seen: number[] = []
    const done = run((p) => seen.push(p))
    await vi.advanceTimersByTimeAsync(5000)
    await done
    expect(n).toBe(script.length)
    expect([...new Set(seen)].sort((x, y) => x - y)).toEqual(seen)
    expect(seen.at(-1)).toBe(100)
  })

  it('passes the third failure on', async () => {
    vi.useFakeTimers()
    FakeXhr.answer = () => ({ status: 400, text: '' })
    const done = uploadChunks('t1', 's1', new Blob(['abc']), 10).catch((e: unknown) => e)
    await vi.advanceTimersByTimeAsync(3000)
    expect(await done).toMatchObject({ name: 'UploadHttpError', status: 400, message: 'Upload failed: 400' })
    expect(chunkCalls()).toHaveLength(3)
  })

  it('refreshes the token once within an attempt; a second 401 is a failed attempt', async () => {
    vi.useFakeTimers()
    let n = 0
    FakeXhr.answer = () => (++n <= 2 ? { status: 401, text: 'expired' } : { status: 200 })
    const done = uploadChunks('t1', 's1', new Blob(['abc']), 10)
    await vi.advanceTimersByTimeAsync(1000)
    await done
    expect(chunkCalls().map((x) => x.headers.Authorization)).toEqual(['Bearer t1', 'Bearer t2', 'Bearer t2'])
    expect(fetchCalls.filter((c) => c.url.endsWith('/auth/refresh'))).toHaveLength(1)
  })

  it('cancels the session when aborted between chunks and sends no further chunk', async () => {
    const abort = new AbortController()
    const done = uploadChunks(
      't1',
      's1',
      new Blob(['abcdef']),
      2,
      (p) => {
        if (p >= 33) abort.abort()
      },
      abort.signal,
    )
    await expect(done).rejects.toThrow('Upload cancelled')
    expect(chunkCalls()).toHaveLength(1)
    expect(fetchCalls).toContainEqual({ url: 'http://localhost:8080/teams/t1/upload/sessions/s1', method: 'DELETE' })
  })

  it('cancels the session when aborted during a chunk', async () => {
    FakeXhr.answer = () => 'hang'
    const abort = new AbortController()
    const done = uploadChunks('t1', 's1', new Blob(['abc']), 10, undefined, abort.signal)
    await vi.waitFor(() => expect(chunkCalls()).toHaveLength(1))
    abort.abort()
    await expect(done).rejects.toThrow('Upload cancelled')
    expect(fetchCalls.filter((c) => c.method === 'DELETE')).toHaveLength(1)
  })

  it.each([[0], [-4], [Number.NaN]])('refuses a session chunk size of %d without sending anything', async (size) => {
    await expect(uploadChunks('t1', 's1', new Blob(['abc']), size)).rejects.toThrow('Cannot upload empty chunk')
    const read = vi.fn(async () => new Blob(['abc']))
    await expect(uploadNativeFileChunks('t1', 's1', '/n/a', 3, size, undefined, undefined, read)).rejects.toThrow(
      'Cannot upload empty chunk',
    )
    expect(FakeXhr.sent).toHaveLength(0)
    expect(fetchCalls).toHaveLength(0)
  })

  it('sends the shorter length of a native file that is shorter than announced', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const seen: number[] = []
    await uploadNativeFileChunks(
      't1',
      's1',
      '/n/a',
      10,
      2,
      (p) => seen.push(p),
      undefined,
      async () => new Blob(['abc']),
    )
    expect(fetchCalls.filter((c) => c.url.includes('/chunks/')).map((c) => c.url.slice(-1))).toEqual(['0', '1'])
    expect(seen).toEqual([67, 100])
    await expect(
      uploadNativeFileChunks('t1', 's1', '/n/a', 0, 2, undefined, undefined, async () => new Blob(['abc'])),
    ).rejects.toThrow('native upload has no bytes to send (3/0)')
  })
})

describe('multipart uploads', () => {
  it.each([
    ['a JSON answer', { status: 200, text: '{"url":"u"}' }, { url: 'u' }],
    ['an empty answer', { status: 200, text: '' }, null],
    ['an answer that is not JSON', { status: 200, text: '<html>' }, 'Invalid JSON response'],
    ['a failure', { status: 413, text: 'too large' }, 'too large'],
    ['a network error', 'network-error' as const, 'Network request failed'],
  ])('%s ends at 100', async (_n, answer, expected) => {
    FakeXhr.answer = () => answer
    const seen: number[] = []
    const result = postMultipartWithProgress('/teams/t1/upload/file', new FormData(), (p) => seen.push(p)).catch(
      (e: Error) => e.message,
    )
    expect(await result).toEqual(expected)
    expect(seen.at(-1)).toBe(100)
  })
})

describe('progress creep', () => {
  it('creeps from 10 to 95 in 2 s for 600 kB and maps real progress into that span', async () => {
    vi.useFakeTimers()
    const seen: number[] = []
    const creep = startProgressCreep(600_000, 10, (p) => seen.push(p))
    creep.update(50)
    expect(seen).toEqual([52.5])
    await vi.advanceTimersByTimeAsync(1600)
    const passed = seen.at(-1)!
    expect(passed).toBeGreaterThan(52.5)
    creep.update(50)
    expect(seen.at(-1)).toBe(passed)
    await vi.advanceTimersByTimeAsync(400)
    expect(seen.at(-1)).toBe(95)
    creep.finish()
    creep.finish()
    creep.update(99)
    expect(seen.slice(-2)).toEqual([95, 100])
  })
})
