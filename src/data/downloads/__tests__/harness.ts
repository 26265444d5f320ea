// A desktop page for the download cache: the fake bridge with real SQLite and a
// temporary folder behind the fs commands, fresh modules per page (their state is
// per page load), and a loopback HTTP server to download from.
import { createHash } from 'node:crypto'
import { createServer, type Server, type ServerResponse } from 'node:http'
import type { AddressInfo } from 'node:net'
import { writeFileSync, mkdirSync } from 'node:fs'
import { dirname } from 'node:path'
import { afterEach, beforeEach, vi } from 'vitest'
import { installFakeBridge, type FakeBridge } from '../../../../tests/fake-bridge'
import { installFsPlugin, type FakeFsPlugin } from '../../../../tests/fake-bridge/fs'
import { installSqlPlugin, type FakeSqlPlugin } from '../../../../tests/fake-bridge/sql'
import { CACHE_DB } from '@/data/__tests__/harness'

export interface DownloadPage {
  bridge: FakeBridge
  fs: FakeFsPlugin
  sql: FakeSqlPlugin
  dl: typeof import('@/data/downloads/index')
  cache: typeof import('@/data/cache/messageCache')
  db(): import('better-sqlite3').Database
  /** Loads the page again over the same folders (an application restart). */
  restart(): Promise<void>
  dispose(): Promise<void>
}

async function loadModules() {
  vi.resetModules()
  const cache = await import('@/data/cache/messageCache')
  const dl = await import('@/data/downloads/index')
  return { cache, dl }
}

/** The service's API origin in these pages; the media origin is the test's server. */
export const TEST_API_ORIGIN = 'http://m'

/**
 * A signed-in desktop page whose cache is open for user "u1". The service's
 * origins are `apiOrigin` (default `TEST_API_ORIGIN`) and `mediaOrigin` (default
 * the API's); the cache fetches from no other.
 */
export async function downloadPage(
  options: { open?: boolean; apiOrigin?: string; mediaOrigin?: string } = {},
): Promise<DownloadPage> {
  vi.stubEnv('VITE_API_ORIGIN', options.apiOrigin ?? TEST_API_ORIGIN)
  if (options.mediaOrigin) vi.stubEnv('VITE_MEDIA_ORIGIN', options.mediaOrigin)
  const { bridge, uninstall } = installFakeBridge()
  const sql = installSqlPlugin(bridge)
  const fs = installFsPlugin(bridge)
  localStorage.clear()
  const page = { bridge, fs, sql, ...(await loadModules()) } as DownloadPage
  if (options.open !== false) await page.cache.openMessageCache('u1')
  page.db = () => sql.connection(CACHE_DB)
  page.restart = async () => {
    await page.dl.flushAccessTimes()
    await page.cache.closeMessageCache()
    Object.assign(page, await loadModules())
    await page.cache.openMessageCache('u1')
  }
  page.dispose = async () => {
    await page.cache.closeMessageCache()
    sql.dispose()
    fs.dispose()
    uninstall()
    vi.unstubAllEnvs()
  }
  return page
}

export interface IndexRow {
  url: string
  size?: number
  lastAccessedAt?: number
  downloadedAt?: number
  /** Also put a file of this name on disk (default: yes). */
  onDisk?: boolean
  /** The file's name (default: the one the cache gives the URL). */
  fileName?: string
}

/** The name the cache gives a URL's file (a SHA-256 of the key and the extension). */
export function cacheNameOf(url: string, ext = '.bin'): string {
  return createHash('sha256').update(url.split('?')[0], 'utf8').digest('hex') + ext
}

/** Writes index rows (and small files) straight into the database and the folder. */
export function seedIndex(page: DownloadPage, rows: IndexRow[]): string[] {
  const insert = page.db().prepare(
    `INSERT OR REPLACE INTO file_cache (url, path, uri, name, mime_type, size, kind, downloaded_at, last_accessed_at)
       VALUES (?, ?, '', 'f.bin', 'application/octet-stream', ?, 'file', ?, ?)`,
  )
  return rows.map((r) => {
    const path = `orvendal/downloads/${r.fileName ?? cacheNameOf(r.url)}`
    const now = Date.now()
    insert.run(r.url, path, r.size ?? 1, r.downloadedAt ?? now, r.lastAccessedAt ?? now)
    if (r.onDisk !== false) {
      const file = page.fs.local(path)
      mkdirSync(dirname(file), { recursive: true })
      writeFileSync(file, 'x')
    }
    return path
  })
}

export interface Route {
  status?: number
  body?: string | Buffer
  /** Send the body without a Content-Length header. */
  chunked?: boolean
  /** Hold the answer until this resolves. */
  hold?: Promise<void>
}

export interface TestServer {
  origin: string
  routes: Map<string, Route>
  hits: string[]
  close(): Promise<void>
}

/** A loopback HTTP server answering from a table of paths; unknown paths are 404. */
export async function serve(): Promise<TestServer> {
  const routes = new Map<string, Route>()
  const hits: string[] = []
  const server: Server = createServer((req, res: ServerResponse) => {
    const path = (req.url ?? '/').split('?')[0]
    // The page's own fetch (in place of the cache) asks first whether it may read across origins.
    if (req.method === 'OPTIONS') {
      res.writeHead(204, { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Methods': 'GET' })
      res.end()
      return
    }
    hits.push(req.url ?? '/')
    const route = routes.get(path) ?? { status: 404, body: 'not found' }
    void (route.hold ?? Promise.resolve()).then(() => {
      const body = route.body ?? ''
      const headers: Record<string, string | number> = { 'Access-Control-Allow-Origin': '*' }
      if (!route.chunked) headers['Content-Length'] = Buffer.byteLength(body)
      res.writeHead(route.status ?? 200, headers)
      res.end(body)
    })
  })
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r))
  const { port } = server.address() as AddressInfo
  return {
    origin: `http://127.0.0.1:${port}`,
    routes,
    hits,
    close: () => new Promise<void>((r) => server.close(() => r())),
  }
}

/** An audio element that plays nothing: the voice controller's `createAudio` in these pages. */
export function fakeAudio(): HTMLAudioElement {
  return Object.assign(new EventTarget(), {
    src: '',
    play: async () => {},
    pause: () => {},
    load: () => {},
    removeAttribute: () => {},
  }) as unknown as HTMLAudioElement
}

/**
 * Before each test of the file, a fresh page whose media origin is a fresh
 * loopback server, handed to `use`; both end after the test.
 */
export function eachDownloadPage(use: (page: DownloadPage, server: TestServer) => void): void {
  let page: DownloadPage
  let server: TestServer
  beforeEach(async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(console, 'info').mockImplementation(() => {})
    server = await serve()
    page = await downloadPage({ mediaOrigin: server.origin })
    use(page, server)
  })
  afterEach(async () => {
    vi.useRealTimers()
    await page.dispose()
    await server.close()
  })
}
