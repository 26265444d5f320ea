import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { describe, expect, it, vi } from 'vitest'
import {
  cacheNameOf,
  eachDownloadPage,
  fakeAudio,
  seedIndex,
  serve,
  type DownloadPage,
  type TestServer,
} from '@/data/downloads/__tests__/harness'

const MIB = 1024 * 1024
const DAY = 24 * 3600 * 1000

let page: DownloadPage
let server: TestServer

eachDownloadPage((p, s) => {
  page = p
  server = s
})

const rowCount = () => (page.db().prepare('SELECT COUNT(*) AS n FROM file_cache').get() as { n: number }).n
const row = (url: string) =>
  page.db().prepare('SELECT * FROM file_cache WHERE url = ?').get(url) as Record<string, unknown> | undefined
const downloadsDir = () => page.fs.local('orvendal/downloads')

describe('downloading into the cache', () => {
  it('downloads once per key, indexes the file and finds it again after a restart', async () => {
    server.routes.set('/media/a.png', { body: 'PNGDATA' })
    const url = `${server.origin}/media/a.png`
    const [a, b] = await Promise.all([
      page.dl.ensureCachedFile(`${url}?sig=1`, { name: 'a.png', mimeType: 'image/png' }),
      page.dl.ensureCachedFile(`${url}?sig=2`, { name: 'a.png', mimeType: 'image/png' }),
    ])
    expect(a).not.toBeNull()
    expect(b).toBe(a)
    // One download, of the first caller's full URL.
    expect(server.hits).toEqual(['/media/a.png?sig=1'])
    expect(a!.path).toBe(`orvendal/downloads/${cacheNameOf(url, '.png')}`)
    expect(readFileSync(page.fs.local(a!.path), 'utf8')).toBe('PNGDATA')
    expect(a!.localSrc).toBe(`asset://localhost/${encodeURIComponent(page.fs.local(a!.path))}`)
    expect(row(url)).toMatchObject({ path: a!.path, size: 7, kind: 'image', name: 'a.png' })

    await page.restart()
    const again = await page.dl.lookupCachedFile(url)
    expect(again).toMatchObject({ path: a!.path, size: 7, kind: 'image' })
    expect(server.hits).toHaveLength(1)
  })

  it.each([
    ['a slow body without Content-Length', { body: 'x'.repeat(200000), chunked: true }, 200000],
    ['a body with Content-Length', { body: 'y'.repeat(1000) }, 1000],
  ])('stores %s whole', async (_name, route, size) => {
    server.routes.set('/f', route)
    const entry = await page.dl.ensureCachedFile(`${server.origin}/f`, { name: 'f.bin' })
    expect(entry?.size).toBe(size)
  })

  it('keeps apart two URLs whose names collided under the old scheme, also after a restart', async () => {
    // "Aa" and "BB" hashed alike under the old names, with one length.
    const [a, b] = [`${server.origin}/f/Aa`, `${server.origin}/f/BB`]
    server.routes.set('/f/Aa', { body: 'receipt' })
    server.routes.set('/f/BB', { body: 'picture' })
    const first = await page.dl.ensureCachedFile(a, { name: 'r.png' })
    const second = await page.dl.ensureCachedFile(b, { name: 'p.png' })
    expect(first!.path).not.toBe(second!.path)
    await page.restart()
    for (const [url, body] of [
      [a, 'receipt'],
      [b, 'picture'],
    ]) {
      const entry = await page.dl.lookupCachedFile(url)
      expect(readFileSync(page.fs.local(entry!.path), 'utf8')).toBe(body)
    }
  })

  it('never shows a file under a row that names another name than its own, and downloads it again', async () => {
    const [old, victim, other] = ['old.png', 'victim.png', 'other.png'].map((n) => `${server.origin}/${n}`)
    seedIndex(page, [
      { url: old, fileName: '22ci-2nhyrh-3.png' },
      { url: victim, fileName: cacheNameOf(other) },
    ])
    server.routes.set('/old.png', { body: 'OLD' })
    server.routes.set('/victim.png', { body: 'VICTIM' })
    expect(await page.dl.lookupCachedFile(old)).toBeNull()
    expect(await page.dl.lookupCachedFile(victim)).toBeNull()
    await page.dl.primeCachedFiles([old, victim])
    expect(page.dl.listCachedFileSources()).toEqual([])
    for (const [url, body] of [
      [old, 'OLD'],
      [victim, 'VICTIM'],
    ]) {
      const entry = await page.dl.ensureCachedFile(url, { name: 'x.png' })
      expect(readFileSync(page.fs.local(entry!.path), 'utf8')).toBe(body)
    }
  })

  it('drops rows and files of the old name scheme once the index opens', async () => {
    const [kept] = seedIndex(page, [{ url: 'http://m/new', size: 3 }])
    const [oldPath] = seedIndex(page, [{ url: 'http://m/old', fileName: '22ci-2nhyrh-3.bin', size: 5 }])
    await page.restart()
    expect(await page.dl.ensureDownloadIndex()).toBe(true)
    await vi.waitFor(() => expect(row('http://m/old')).toBeUndefined())
    await vi.waitFor(() => expect(existsSync(page.fs.local(oldPath))).toBe(false))
    expect(existsSync(page.fs.local(kept))).toBe(true)
    expect(await page.dl.getDownloadCacheUsage()).toBe(3)
  })

  it('forgets an indexed file that is gone from disk and reports it', async () => {
    const [path] = seedIndex(page, [{ url: 'http://m/x' }])
    rmSync(page.fs.local(path))
    const changes: unknown[] = []
    page.dl.onCachedFileChange((c) => changes.push(c))
    expect(await page.dl.lookupCachedFile('http://m/x')).toBeNull()
    expect(row('http://m/x')).toBeUndefined()
    expect(changes).toEqual([{ url: 'http://m/x', localSrc: null }])
  })

  it('keeps 400 entries in memory; the evicted one keeps its row and is found through the index', async () => {
    const urls = Array.from({ length: 401 }, (_, i) => `http://m/${i}`)
    seedIndex(
      page,
      urls.map((url) => ({ url })),
    )
    for (const url of urls) expect(await page.dl.lookupCachedFile(url)).not.toBeNull()
    const inMemory = page.dl.listCachedFileSources().map((s) => s.url)
    expect(inMemory).toHaveLength(400)
    expect(inMemory).not.toContain(urls[0])
    expect(rowCount()).toBe(401)
    expect(await page.dl.lookupCachedFile(urls[0])).not.toBeNull()
    expect(page.dl.listCachedFileSources().map((s) => s.url)).not.toContain(urls[1])
  })

  it('writes access times to the index within 5000 ms', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
    seedIndex(page, [{ url: 'http://m/t', lastAccessedAt: 1000 }])
    await page.dl.lookupCachedFile('http://m/t')
    const touched = Date.now()
    expect(row('http://m/t')?.last_accessed_at).toBe(1000)
    await vi.advanceTimersByTimeAsync(5000)
    await vi.waitFor(() => expect(row('http://m/t')?.last_accessed_at).toBeGreaterThanOrEqual(touched))
  })

  it.each([
    ['a non-http URL', 'file:///etc/passwd'],
    ['a javascript URL', 'javascript:alert(1)'],
  ])('never downloads %s', async (_name, url) => {
    expect(await page.dl.ensureCachedFile(url)).toBeNull()
    expect(page.fs.downloads).toHaveLength(0)
  })

  it('caches a card picture under the name and type the card gives it', async () => {
    server.routes.set('/plan.png', { body: 'PNGDATA' })
    const url = `${server.origin}/plan.png`
    const { mountKit } = await import('@/components/ui/__tests__/kit')
    const BoardCardThumb = (await import('@/components/board/BoardCardThumb.vue')).default
    const tile = mountKit(BoardCardThumb, {
      props: { media: { url, name: 'plan.png', size: 7, mime_type: 'image/png' } },
    })
    await vi.waitFor(() => expect(row(url)).toMatchObject({ name: 'plan.png', mime_type: 'image/png', kind: 'image' }))
    expect(readdirSync(downloadsDir())).toEqual([cacheNameOf(url, '.png')])
    tile.unmount()
  })

  it('fetches nothing from a host other than the service, whoever asks', async () => {
    const other = await serve()
    other.routes.set('/v', { body: 'v' })
    const url = `${other.origin}/v`
    expect(await page.dl.ensureCachedFile(url, { name: 'v.png', mimeType: 'image/png' })).toBeNull()
    expect(await page.dl.getCachedFileSrc(url)).toBeNull()
    expect(await page.dl.autoDownloadFile(url, 'v', 'image/png', 1)).toBeNull()
    await page.dl.prefetchFile(url)
    await page.dl.prefetchFiles([{ url }])
    expect(other.hits).toEqual([])
    expect(page.fs.downloads).toHaveLength(0)
    await other.close()
  })

  it.each([
    ['a larger answer than announced', { body: 'x'.repeat(200 * 1024) }],
    ['an answer of unknown length that goes past it', { body: 'x'.repeat(200 * 1024), chunked: true }],
  ])('stops %s, keeps no file and does not try again', async (_name, route) => {
    server.routes.set('/big.png', route)
    const url = `${server.origin}/big.png`
    expect(await page.dl.ensureCachedFile(url, { name: 'big.png', mimeType: 'image/png', size: 1000 })).toBeNull()
    expect(server.hits).toHaveLength(1)
    expect(page.fs.downloads[0].maxBytes).toBe(1000 + 64 * 1024)
    expect(readdirSync(downloadsDir())).toEqual([])
    expect(rowCount()).toBe(0)
    expect(page.dl.getDownloadHealth()).toMatchObject({ failures: 1, lastFailedUrl: url })
    expect(page.dl.getDownloadHealth().lastError).toMatch(/the file is larger than/)
    // A screen that asks without the size does not lift the limit another caller knows.
    server.routes.set('/big2.png', route)
    const both = await Promise.all([
      page.dl.ensureCachedFile(`${server.origin}/big2.png`, { name: 'big.png', size: undefined }),
      page.dl.ensureCachedFile(`${server.origin}/big2.png`, { priority: 'low', size: 1000 }),
    ])
    expect(both).toEqual([null, null])
    expect(page.fs.downloads[1].maxBytes).toBe(1000 + 64 * 1024)
    // Within the allowance the file is kept whole.
    server.routes.set('/ok.png', { body: 'y'.repeat(1000 + 64 * 1024) })
    const ok = await page.dl.ensureCachedFile(`${server.origin}/ok.png`, { name: 'ok.png', size: 1000 })
    expect(ok?.size).toBe(1000 + 64 * 1024)
  })

  it.each([
    ['"Clear cache" completes it into the emptied cache', (p: DownloadPage) => p.dl.clearDownloadCache(), true],
    ['a sign-out discards it', (p: DownloadPage) => p.cache.closeMessageCache(), false],
  ])('a download running when %s', async (_name, interrupt, kept) => {
    let release!: () => void
    server.routes.set('/late', { body: 'late', hold: new Promise<void>((r) => (release = r)) })
    const pending = page.dl.ensureCachedFile(`${server.origin}/late`, { name: 'late.txt' })
    await vi.waitFor(() => expect(server.hits).toHaveLength(1))
    await interrupt(page)
    release()
    const entry = await pending
    expect(entry !== null).toBe(kept)
    expect(readdirSync(downloadsDir())).toHaveLength(kept ? 1 : 0)
    expect(page.dl.listCachedFileSources()).toHaveLength(kept ? 1 : 0)
    if (kept) expect(rowCount()).toBe(1)
  })
})

describe('the download queue', () => {
  /** Replaces the download command by one the test finishes by hand. */
  function manualDownloads() {
    const started: { url: string; finish: (status?: number) => void }[] = []
    page.bridge.handle('plugin:upload|download', (args) => {
      const { url, filePath } = args as { url: string; filePath: string }
      return new Promise((resolve, reject) => {
        started.push({
          url,
          finish: (status = 200) => {
            if (status !== 200) return reject(`failed to download: HTTP status ${status}`)
            writeFileSync(filePath, 'data')
            resolve(null)
          },
        })
      })
    })
    return started
  }

  it('runs at most three at once and starts a raised request before waiting low ones', async () => {
    const started = manualDownloads()
    const low = ['l1', 'l2', 'l3', 'l4', 'l5'].map((n) =>
      page.dl.ensureCachedFile(`http://m/${n}`, { priority: 'low' }),
    )
    await vi.waitFor(() => expect(started).toHaveLength(3))
    // A screen now asks for l5 itself; a new high request waits for a free slot.
    const raised = page.dl.ensureCachedFile('http://m/l5', { priority: 'high' })
    const fresh = page.dl.ensureCachedFile('http://m/h1', { priority: 'high' })
    await new Promise((r) => setTimeout(r, 20))
    expect(started).toHaveLength(3)
    started[0].finish()
    await vi.waitFor(() => expect(started).toHaveLength(4))
    expect(started[3].url).toBe('http://m/l5')
    started[1].finish()
    await vi.waitFor(() => expect(started).toHaveLength(5))
    expect(started[4].url).toBe('http://m/h1')
    for (const s of started.slice(2)) s.finish()
    await vi.waitFor(() => expect(started).toHaveLength(6))
    started[5].finish()
    expect(await raised).not.toBeNull()
    expect(await fresh).not.toBeNull()
    expect((await Promise.all(low)).every((e) => e !== null)).toBe(true)
  })

  it.each([
    [503, 3],
    [429, 3],
    [404, 1],
    [403, 1],
  ])('an answer %i is tried %i times', async (status, tries) => {
    vi.spyOn(Math, 'random').mockReturnValue(0)
    server.routes.set('/e', { status, body: 'no' })
    const entry = await page.dl.ensureCachedFile(`${server.origin}/e`)
    expect(entry).toBeNull()
    expect(server.hits).toHaveLength(tries)
    expect(page.dl.getDownloadHealth()).toMatchObject({
      failures: 1,
      lastFailedUrl: `${server.origin}/e`,
      lastError: `failed to download: HTTP status ${status}`,
    })
    expect(readdirSync(downloadsDir())).toEqual([])
  })

  it.each([
    [0, [225, 450]],
    [0.999, [375, 750]],
  ])('with jitter %d waits %j between the three attempts', async (random, waits) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
    vi.spyOn(Math, 'random').mockReturnValue(random)
    const at: number[] = []
    page.bridge.handle('plugin:upload|download', () => {
      at.push(Date.now())
      return Promise.reject('failed to download: HTTP status 500')
    })
    const result = page.dl.ensureCachedFile('http://m/r')
    // The file's name is hashed off the page's thread before the first attempt.
    await vi.waitFor(() => expect(at).toHaveLength(1), { timeout: 5000, interval: 1 })
    await vi.runAllTimersAsync()
    expect(await result).toBeNull()
    expect(at.slice(1).map((t, i) => t - at[i])).toEqual(waits)
  })

  it('makes no attempt while offline and counts no failure', async () => {
    const network = await import('@/services/network')
    await network.initNetworkStatus()
    window.dispatchEvent(new Event('offline'))
    expect(network.isOnline()).toBe(false)
    expect(await page.dl.ensureCachedFile('http://m/off')).toBeNull()
    expect(page.bridge.callsOf('plugin:upload|download')).toHaveLength(0)
    expect(page.dl.getDownloadHealth().failures).toBe(0)
    window.dispatchEvent(new Event('online'))
  })

  it('downloads while the page thinks it is offline but the socket is live (a loopback-only machine)', async () => {
    const { FakeWebSocket, jwtExpiringIn } = await import('@/services/__tests__/helpers')
    const network = await import('@/services/network')
    const socket = await import('@/services/socket')
    await network.initNetworkStatus()
    window.dispatchEvent(new Event('offline'))
    FakeWebSocket.install()
    try {
      socket.connectSocket('t1', jwtExpiringIn(3600))
      await FakeWebSocket.opened()
      server.routes.set('/media/live.png', { body: 'PNGDATA' })
      const url = `${server.origin}/media/live.png`
      expect(await page.dl.ensureCachedFile(url, { name: 'live.png', mimeType: 'image/png' })).not.toBeNull()
      expect(server.hits).toEqual(['/media/live.png'])
    } finally {
      socket.resetSocketState()
      vi.unstubAllGlobals()
      window.dispatchEvent(new Event('online'))
    }
  })

  it('cancels only waiting low requests of the scope', async () => {
    const started = manualDownloads()
    const running = ['r1', 'r2', 'r3'].map((n) =>
      page.dl.ensureCachedFile(`http://m/${n}`, { priority: 'low', scope: 'files' }),
    )
    await vi.waitFor(() => expect(started).toHaveLength(3))
    const lowFiles = page.dl.ensureCachedFile('http://m/w1', { priority: 'low', scope: 'files' })
    const lowOther = page.dl.ensureCachedFile('http://m/w2', { priority: 'low', scope: 'chat' })
    const high = page.dl.ensureCachedFile('http://m/w3', { priority: 'high', scope: 'files' })
    await vi.waitFor(() => expect(page.dl.isDownloadActive('http://m/w3')).toBe(true))
    page.dl.cancelQueuedDownloads('files')
    expect(await lowFiles).toBeNull()
    expect(page.dl.isDownloadActive('http://m/w1')).toBe(false)
    for (const s of started) s.finish()
    await vi.waitFor(() => expect(started).toHaveLength(5))
    for (const s of started.slice(3)) s.finish()
    expect(await lowOther).not.toBeNull()
    expect(await high).not.toBeNull()
    expect((await Promise.all(running)).every((e) => e !== null)).toBe(true)
  })
})

describe('automatic downloads and adoption', () => {
  it.each([
    ['a video of exactly 50 MiB', 'video/mp4', 50 * MIB, true],
    ['a video of 50 MiB and one byte', 'video/mp4', 50 * MIB + 1, false],
    ['a video without a size', 'video/mp4', undefined, true],
    ['an image above 5 MiB', 'image/png', 5 * MIB + 1, false],
    ['a document', 'application/pdf', 10, false],
  ])('%s', async (_name, mime, size, downloads) => {
    server.routes.set('/v', { body: 'v' })
    const info = await page.dl.autoDownloadFile(`${server.origin}/v`, 'v', mime, size)
    expect(info !== null).toBe(downloads)
  })

  it('adopts a sent file under its remote URL, except empty or oversized blobs', async () => {
    const url = `${server.origin}/up/doc.pdf`
    const tooBig = { size: 64 * MIB + 1, arrayBuffer: () => Promise.reject(new Error('read')) } as unknown as Blob
    await page.dl.adoptLocalFile(url, new Blob([]), { name: 'doc.pdf', mimeType: 'application/pdf' })
    await page.dl.adoptLocalFile(url, tooBig, { name: 'doc.pdf', mimeType: 'application/pdf' })
    expect(rowCount()).toBe(0)
    await page.dl.adoptLocalFile(url, new Blob(['%PDF']), { name: 'doc.pdf', mimeType: 'application/pdf' })
    const entry = await page.dl.lookupCachedFile(url)
    expect(entry).toMatchObject({ size: 4, name: 'doc.pdf' })
    expect(readFileSync(page.fs.local(entry!.path), 'utf8')).toBe('%PDF')
    expect(server.hits).toEqual([])
  })
})

describe('upkeep', () => {
  it.each([['0'], ['abc'], ['-5'], ['']])('a cap stored as %j reads as 500 MiB', async (stored) => {
    localStorage.setItem('cache_cap_bytes', stored)
    expect(await page.dl.getCacheCapBytes()).toBe(500 * MIB)
  })

  it('trims 600 MiB to at most 400 MiB, least recently used first, sparing files used within a minute', async () => {
    const now = Date.now()
    const rows = [
      ...Array.from({ length: 10 }, (_, i) => ({
        url: `http://m/old${i}`,
        size: 50 * MIB,
        lastAccessedAt: now - DAY + i,
      })),
      { url: 'http://m/recent0', size: 50 * MIB, lastAccessedAt: now - 1000 },
      { url: 'http://m/recent1', size: 50 * MIB, lastAccessedAt: now - 2000 },
    ]
    seedIndex(page, rows)
    await page.dl.runCacheMaintenance({ force: true })
    const left = (page.db().prepare('SELECT url FROM file_cache').all() as { url: string }[]).map((r) => r.url)
    expect(await page.dl.getDownloadCacheUsage()).toBeLessThanOrEqual(400 * MIB)
    expect(left).toEqual(expect.arrayContaining(['http://m/recent0', 'http://m/recent1', 'http://m/old9']))
    expect(left).not.toContain('http://m/old0')
    expect(left).toHaveLength(8)
    expect(readdirSync(downloadsDir())).toHaveLength(8)
  })

  it('expires files unused for more than 30 days, not those at exactly 30 days', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    const now = Date.now()
    seedIndex(page, [
      { url: 'http://m/edge', lastAccessedAt: now - 30 * DAY, size: 3 },
      { url: 'http://m/old', lastAccessedAt: now - 30 * DAY - 1, size: 5 },
    ])
    expect(await page.dl.sweepExpiredDownloads()).toBe(5)
    expect(row('http://m/edge')).toBeDefined()
    expect(row('http://m/old')).toBeUndefined()
  })

  it('runs at most every 30 minutes unless forced', async () => {
    await page.dl.runCacheMaintenance()
    seedIndex(page, [{ url: 'http://m/old', lastAccessedAt: 0 }])
    await page.dl.runCacheMaintenance()
    expect(row('http://m/old')).toBeDefined()
    await page.dl.runCacheMaintenance({ force: true })
    expect(row('http://m/old')).toBeUndefined()
  })

  it.each([
    ['keeps unknown files while the index is empty', false, 2],
    ['deletes unknown files after an owner change', true, 0],
  ])('the orphan sweep %s', async (_name, newOwner, left) => {
    const paths = seedIndex(page, [{ url: 'http://m/a' }, { url: 'http://m/b' }])
    page.db().prepare('DELETE FROM file_cache').run()
    vi.spyOn(page.cache, 'wasCacheResetForNewOwner').mockReturnValue(newOwner)
    await page.dl.runCacheMaintenance({ force: true })
    expect(paths.filter((p) => existsSync(page.fs.local(p)))).toHaveLength(left)
  })

  it('the orphan sweep spares a download whose row is still queued and the staging file of one being written', async () => {
    seedIndex(page, [{ url: 'http://m/known' }])
    const fresh = `${server.origin}/fresh`
    const writing = `${server.origin}/writing`
    // A staging file as the shell writes it beside the file it becomes.
    const staging = `.${cacheNameOf(writing, '.txt')}.00000000deadbeef.part`
    writeFileSync(page.fs.local(`orvendal/downloads/${staging}`), 'part')
    let releaseWriting!: () => void
    let releaseFresh!: () => void
    server.routes.set('/fresh', { body: 'fresh', hold: new Promise<void>((r) => (releaseFresh = r)) })
    server.routes.set('/writing', { body: 'w', hold: new Promise<void>((r) => (releaseWriting = r)) })
    const downloadingOther = page.dl.ensureCachedFile(writing, { name: 'w.txt' })
    const pending = page.dl.ensureCachedFile(fresh, { name: 'fresh.txt' })
    await vi.waitFor(() => expect(server.hits).toEqual(expect.arrayContaining(['/writing', '/fresh'])))
    // A task ahead in the cache's queue, so the finished download's row write waits behind it.
    let releaseQueue!: () => void
    const gate = page.cache.runCacheTask(() => new Promise<void>((r) => (releaseQueue = r)), undefined)
    releaseFresh()
    const freshFile = page.fs.local(`orvendal/downloads/${cacheNameOf(fresh, '.txt')}`)
    await vi.waitFor(() => expect(existsSync(freshFile)).toBe(true))
    const sweeping = page.dl.runCacheMaintenance({ force: true })
    releaseQueue()
    await gate
    const entry = await pending
    await sweeping
    expect(entry).not.toBeNull()
    expect(existsSync(page.fs.local(entry!.path))).toBe(true)
    expect(row(fresh)).toMatchObject({ path: entry!.path })
    expect(existsSync(page.fs.local(`orvendal/downloads/${staging}`))).toBe(true)
    releaseWriting()
    expect(await downloadingOther).not.toBeNull()
  })

  it('clears every file of the folder, indexed or not, the index and memory, and tells the listeners', async () => {
    seedIndex(page, [
      { url: 'http://m/a', size: 1 },
      { url: 'http://m/b', size: 1 },
    ])
    await page.dl.lookupCachedFile('http://m/a')
    // Files no row knows: one whose row could not be written, one of an old version.
    writeFileSync(page.fs.local(`orvendal/downloads/${cacheNameOf('http://m/c')}`), 'ccc')
    writeFileSync(page.fs.local('orvendal/downloads/22ci-2nhyrh-3.bin'), 'dddd')
    const changes: unknown[] = []
    page.dl.onCachedFileChange((c) => changes.push(c))
    expect(await page.dl.clearDownloadCache()).toEqual({ freedBytes: 9, removed: 4, failed: 0, complete: true })
    expect(rowCount()).toBe(0)
    expect(readdirSync(downloadsDir())).toEqual([])
    expect(page.dl.listCachedFileSources()).toEqual([])
    expect(await page.dl.getDownloadCacheUsage()).toBe(0)
    expect(changes).toEqual([{ url: null, localSrc: null }])
    await page.restart()
    expect(readdirSync(downloadsDir())).toEqual([])
  })

  it('clears a folder left inside the cache folder, or reports it when it stays', async () => {
    seedIndex(page, [{ url: 'http://m/a', size: 1 }])
    const nested = page.fs.local('orvendal/downloads/old/deeper')
    mkdirSync(nested, { recursive: true })
    writeFileSync(`${nested}/f.bin`, 'ff')
    expect(await page.dl.clearDownloadCache()).toMatchObject({ removed: 2, failed: 0, complete: true })
    expect(readdirSync(downloadsDir())).toEqual([])
    mkdirSync(nested, { recursive: true })
    page.fs.before = (cmd, args) => {
      if (cmd === 'plugin:fs|remove' && String(args.path).endsWith('/old')) throw new Error('permission denied')
    }
    expect(await page.dl.clearDownloadCache()).toMatchObject({ removed: 0, failed: 1 })
  })

  it('reports the files it could not remove, and frees only what it removed', async () => {
    const now = Date.now()
    const [stuck] = seedIndex(page, [
      { url: 'http://m/stuck', size: 5, lastAccessedAt: now - 31 * DAY },
      { url: 'http://m/gone', size: 3, lastAccessedAt: now - 31 * DAY },
    ])
    page.fs.before = (cmd, args) => {
      if (cmd === 'plugin:fs|remove' && args.path === stuck) throw new Error('permission denied')
    }
    expect(await page.dl.sweepExpiredDownloads()).toBe(3)
    expect(await page.dl.clearDownloadCache()).toEqual({ freedBytes: 0, removed: 0, failed: 1, complete: true })
    expect(existsSync(page.fs.local(stuck))).toBe(true)
    page.fs.before = (cmd) => {
      if (cmd === 'plugin:fs|read_dir') throw new Error('permission denied')
    }
    expect((await page.dl.clearDownloadCache()).complete).toBe(false)
  })

  it('keeps the file and row of a download that finishes while the cache is cleared', async () => {
    let releaseDownload!: () => void
    server.routes.set('/late', { body: 'late', hold: new Promise<void>((r) => (releaseDownload = r)) })
    seedIndex(page, [{ url: 'http://m/old' }])
    const pending = page.dl.ensureCachedFile(`${server.origin}/late`, { name: 'late.txt' })
    await vi.waitFor(() => expect(server.hits).toHaveLength(1))
    // The clear reads the index, then waits on the folder while the download ends.
    let releaseListing!: () => void
    const listing = new Promise<void>((r) => (releaseListing = r))
    let listed = false
    page.fs.before = async (cmd) => {
      if (cmd !== 'plugin:fs|read_dir') return
      listed = true
      await listing
    }
    const clearing = page.dl.clearDownloadCache()
    await vi.waitFor(() => expect(listed).toBe(true))
    releaseDownload()
    const entry = await pending
    releaseListing()
    expect(await clearing).toMatchObject({ removed: 1, failed: 0, complete: true })
    expect(rowCount()).toBe(1)
    expect(row(`${server.origin}/late`)).toMatchObject({ path: entry!.path, size: 4 })
    expect(readdirSync(downloadsDir())).toEqual([cacheNameOf(`${server.origin}/late`, '.txt')])
    expect(page.dl.listCachedFileSources().map((s) => s.url)).toEqual([`${server.origin}/late`])
    expect(await page.dl.getDownloadCacheUsage()).toBe(4)
  })

  it('counts a file that downloads again under its existing row once', async () => {
    const url = `${server.origin}/thumb.jpg`
    seedIndex(page, [{ url, size: 7, onDisk: false }])
    server.routes.set('/thumb.jpg', { body: 'JPEGJPG' })
    expect(await page.dl.getDownloadCacheUsage()).toBe(7)
    await page.dl.prefetchFiles([{ url, kind: 'thumbnail', name: 'thumbnail.jpg' }])
    expect(server.hits).toHaveLength(1)
    expect(rowCount()).toBe(1)
    expect(await page.dl.getDownloadCacheUsage()).toBe(7)
  })

  it.each([
    ['text that is not a JSON list', '{"url":1}', 0],
    [
      'a list',
      JSON.stringify([
        {
          url: 'http://m/l',
          path: `orvendal/downloads/${cacheNameOf('http://m/l')}`,
          uri: '/x/l.bin',
          size: 600 * MIB,
          mimeType: 'image/png',
          downloadedAt: 'nope',
        },
        // Under an old name: dropped like every row of the old scheme.
        { url: 'http://m/o', path: 'orvendal/downloads/l.bin', uri: '/x/l.bin', size: 5 },
      ]),
      1,
    ],
  ])('migrates the legacy index from %s, then removes it and knows the usage', async (_n, text, rows) => {
    localStorage.setItem('CapacitorStorage.downloads_index', text)
    await page.restart()
    expect(await page.dl.ensureDownloadIndex()).toBe(true)
    await vi.waitFor(() => expect(localStorage.getItem('CapacitorStorage.downloads_index')).toBeNull())
    await vi.waitFor(() => expect(rowCount()).toBe(rows))
    if (rows) {
      expect(row('http://m/l')).toMatchObject({ kind: 'image', size: 600 * MIB })
      await vi.waitFor(async () => expect(await page.dl.getDownloadCacheUsage()).toBe(600 * MIB))
    }
  })
})

describe('cached media for the player', () => {
  it('plays a cached file from an object URL of its bytes, kept until the file leaves the cache', async () => {
    server.routes.set('/media/v.ogg', { body: 'OGGDATA' })
    const url = `${server.origin}/media/v.ogg`
    const made: Blob[] = []
    const revoked: string[] = []
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      made.push(blob as Blob)
      return `blob:${made.length}`
    })
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((u) => void revoked.push(u))

    expect(await page.dl.getCachedPlaybackUrl(url)).toBeNull()
    await page.dl.ensureCachedFile(url, { name: 'voice.ogg', mimeType: 'audio/ogg', kind: 'voice' })
    const [first, again] = await Promise.all([
      page.dl.getCachedPlaybackUrl(`${url}?sig=1`),
      page.dl.getCachedPlaybackUrl(url),
    ])
    expect([first, again]).toEqual(['blob:1', 'blob:1'])
    expect(made).toHaveLength(1)
    expect(made[0]!.type).toBe('audio/ogg')
    expect(await made[0]!.text()).toBe('OGGDATA')

    await page.dl.clearDownloadCache()
    expect(revoked).toEqual(['blob:1'])
  })

  it.each([
    [
      'a video shown',
      'v.webm',
      'video/webm',
      async (url: string) => {
        const { createPinia, setActivePinia } = await import('pinia')
        setActivePinia(createPinia())
        const { effectScope } = await import('vue')
        const { usePlaybackSrc } = await import('@/composables/cachedMedia')
        const scope = effectScope()
        const src = scope.run(() => usePlaybackSrc(() => url))!
        return { playing: () => src.value, stop: () => scope.stop() }
      },
    ],
    [
      'a voice note',
      'n.ogg',
      'audio/ogg',
      async (url: string) => {
        const { createVoicePlayback } = await import('@/composables/voicePlayback')
        const audio = fakeAudio()
        const voice = createVoicePlayback([{ id: 'm1', voice_url: url }], { createAudio: () => audio })
        await voice.play('m1')
        return { playing: () => audio.src, stop: () => voice.dispose() }
      },
    ],
  ])('%s playing from its object URL keeps it through a clear, until it stops', async (_n, name, type, play) => {
    server.routes.set(`/media/${name}`, { body: 'MEDIADATA' })
    const url = `${server.origin}/media/${name}`
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:m')
    const revoked: string[] = []
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((u) => void revoked.push(u))
    await page.dl.ensureCachedFile(url, { name, mimeType: type })
    const player = await play(url)
    await vi.waitFor(() => expect(player.playing()).toBe('blob:m'))
    await page.dl.clearDownloadCache()
    await vi.waitFor(() => expect(page.dl.listCachedFileSources()).toEqual([]))
    expect(player.playing()).toBe('blob:m')
    expect(revoked).toEqual([])
    player.stop()
    expect(revoked).toEqual(['blob:m'])
  })
})
