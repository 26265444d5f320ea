// Uploads and downloads against the real stand-in service: a chunked upload that
// survives the failing-chunk fault, then the uploaded files downloaded into the
// cache under its cap and found again after a restart.
import { spawn, type ChildProcessByStdio } from 'node:child_process'
import { existsSync } from 'node:fs'
import { resolve } from 'node:path'
import { createInterface } from 'node:readline'
import type { Readable } from 'node:stream'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { downloadPage, type DownloadPage } from './harness'

const ROOT = resolve(__dirname, '../../../..')
const BIN = resolve(ROOT, process.env.ORVENDAL_SERVICE_BIN ?? 'build/test/service/orvendal-service')
const SEED = resolve(ROOT, 'service/seed/demo.json')
const PHONE = '+85512345678'
const TEAM = 't_demo'
const KIB = 1024

let service: ChildProcessByStdio<null, Readable, Readable>
let origin = ''

async function call<T>(method: string, path: string, body?: unknown, token?: string): Promise<T> {
  const headers: Record<string, string> = {}
  if (body !== undefined) headers['Content-Type'] = 'application/json'
  if (token) headers.Authorization = `Bearer ${token}`
  const res = await fetch(origin + path, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`)
  return (await res.json()) as T
}

async function signIn(): Promise<string> {
  const start = await call<{ user_id: string }>('POST', '/auth/start', { phone: PHONE })
  const { code } = await call<{ code: string }>('GET', `/_control/totp?phone=${encodeURIComponent(PHONE)}`)
  const device = { platform: 'desktop', user_agent: 'test' }
  const result = await call<{ token: string }>('POST', '/auth/verify_totp', { user_id: start.user_id, code, device })
  return result.token
}

beforeAll(async () => {
  if (!existsSync(BIN))
    throw new Error(`stand-in service not built: ${BIN} (run scripts/build test or set ORVENDAL_SERVICE_BIN)`)
  service = spawn(BIN, ['--port', '0', '--control', '--seed', SEED], { stdio: ['ignore', 'pipe', 'pipe'] })
  service.stderr.resume()
  const first = await new Promise<string>((done, fail) => {
    createInterface({ input: service.stdout }).once('line', done)
    service.once('exit', (code) => fail(new Error(`service exited with ${code}`)))
  })
  const m = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(first)
  if (!m) throw new Error(`unexpected first line: ${first}`)
  origin = m[1]
})

afterAll(async () => {
  if (!service || service.exitCode !== null) return
  const exited = new Promise((done) => service.once('exit', done))
  service.kill('SIGTERM')
  await exited
})

let page: DownloadPage

beforeEach(async () => {
  for (const level of ['info', 'warn'] as const) vi.spyOn(console, level).mockImplementation(() => {})
  await call('POST', '/_control/reset')
  vi.stubEnv('VITE_API_ORIGIN', origin)
  page = await downloadPage()
  localStorage.setItem('token', await signIn())
})
afterEach(async () => {
  await page.dispose()
  vi.unstubAllEnvs()
})

function bytes(n: number, seed: number): Uint8Array {
  return Uint8Array.from({ length: n }, (_, i) => (i * 31 + seed) % 251)
}

async function uploadChunked(data: Uint8Array, name: string): Promise<string> {
  const client = await import('../../uploads/client')
  const file = new File([data as Uint8Array<ArrayBuffer>], name, { type: 'application/octet-stream' })
  const session = await client.createUploadSession(TEAM, file)
  await client.uploadChunks(TEAM, session.session_id, file, session.chunk_size)
  return (await client.completeUploadSession(TEAM, session.session_id)).url
}

describe('against the stand-in service', () => {
  it('uploads in chunks through a failing chunk, downloads under the cap and finds the files after a restart', async () => {
    await call('POST', '/_control/faults', { fail_chunk: 2 })
    const big = bytes(2 * 1024 * KIB + 300, 1)
    const bigUrl = await uploadChunked(big, 'big.bin')
    const media = new Uint8Array(await (await fetch(bigUrl)).arrayBuffer())
    // Compared as buffers: a deep equality of two megabytes takes seconds.
    expect(Buffer.from(media).equals(Buffer.from(big))).toBe(true)

    // Three more files of 1 MiB and a cap that holds only three of the four.
    const urls = [bigUrl]
    for (const n of [2, 3, 4]) urls.push(await uploadChunked(bytes(1024 * KIB, n), `f${n}.bin`))
    await page.dl.setCacheCapBytes(3 * 1024 * KIB)
    for (const url of urls) expect(await page.dl.ensureCachedFile(url, { name: 'x.bin' })).not.toBeNull()
    expect(await page.dl.ensureCachedFile(`${origin}/media/nothing/here.bin`)).toBeNull()
    expect(page.dl.getDownloadHealth().lastError).toMatch(/404/)
    // Files used in the last minute are spared, so age them as if used earlier.
    page.db().prepare('UPDATE file_cache SET last_accessed_at = 1000 WHERE url = ?').run(bigUrl)
    await page.dl.runCacheMaintenance({ force: true })
    expect(await page.dl.getDownloadCacheUsage()).toBeLessThanOrEqual(3 * 1024 * KIB)
    await page.restart()
    expect(await page.dl.lookupCachedFile(bigUrl)).toBeNull()
    for (const url of urls.slice(1)) {
      const entry = await page.dl.lookupCachedFile(url)
      expect(entry?.size).toBe(1024 * KIB)
    }
    expect(page.bridge.callsOf('plugin:upload|download')).toHaveLength(5)
  }, 30000)
})
