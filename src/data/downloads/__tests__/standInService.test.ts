// Uploads and downloads against the real stand-in service: a chunked upload that
// survives the failing-chunk fault, then the uploaded files downloaded into the
// cache under its cap and found again after a restart.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { startStandInService, type StandInService } from '../../../../tests/integration/standInService'
import { downloadPage, type DownloadPage } from '@/data/downloads/__tests__/harness'

const PHONE = '+85512345678'
const TEAM = 't_demo'
const KIB = 1024

let service: StandInService
let origin = ''

async function signIn(): Promise<string> {
  const start = await service.call<{ user_id: string }>('POST', '/auth/start', { phone: PHONE })
  const { code } = await service.call<{ code: string }>('GET', `/_control/totp?phone=${encodeURIComponent(PHONE)}`)
  const device = { platform: 'desktop', user_agent: 'test' }
  const result = await service.call<{ token: string }>('POST', '/auth/verify_totp', {
    user_id: start.user_id,
    code,
    device,
  })
  return result.token
}

beforeAll(async () => {
  service = await startStandInService()
  origin = service.origin
})
afterAll(() => service?.stop())

let page: DownloadPage

beforeEach(async () => {
  for (const level of ['info', 'warn'] as const) vi.spyOn(console, level).mockImplementation(() => {})
  await service.call('POST', '/_control/reset')
  page = await downloadPage({ apiOrigin: origin })
  localStorage.setItem('token', await signIn())
})
afterEach(async () => {
  await page.dispose()
})

function bytes(n: number, seed: number): Uint8Array {
  return Uint8Array.from({ length: n }, (_, i) => (i * 31 + seed) % 251)
}

async function uploadChunked(data: Uint8Array, name: string): Promise<string> {
  const client = await import('@/data/uploads/client')
  const file = new File([data as Uint8Array<ArrayBuffer>], name, { type: 'application/octet-stream' })
  const session = await client.createUploadSession(TEAM, file)
  await client.uploadChunks(TEAM, session.session_id, file, session.chunk_size)
  return (await client.completeUploadSession(TEAM, session.session_id)).url
}

describe('against the stand-in service', () => {
  it('uploads in chunks through a failing chunk, downloads under the cap and finds the files after a restart', async () => {
    await service.call('POST', '/_control/faults', { fail_chunk: 2 })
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
