// Figures of the download cache through the page's whole path (the cache task
// queue, the SQL and fs bridge stand-ins over real SQLite and a temporary folder,
// the download queue) against the same work done in-process. The bridge is the
// test stand-in (no IPC), so a ratio is the cost of our own layers.
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs'
import { get as httpGet } from 'node:http'
import { dirname } from 'node:path'
import { it, vi } from 'vitest'
import { downloadPage, seedIndex, serve } from '../../src/data/downloads/__tests__/harness'
import { FigureTable } from '../lib/figures'

const FILES = 400
const DOWNLOADS = 120
const DOWNLOAD_BYTES = 256 * 1024

async function time(fn: () => unknown): Promise<number> {
  const start = performance.now()
  await fn()
  return performance.now() - start
}

it('download cache figures', async () => {
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  const table = new FigureTable({ widths: [44, 10, 18], headings: ['ours (ms)', 'in-process (ms)'], digits: 3 })
  const row = table.row.bind(table)
  const page = await downloadPage()
  const server = await serve()
  try {
    const urls = Array.from({ length: FILES }, (_, i) => `https://media.example/f/${i}.png`)
    seedIndex(
      page,
      urls.map((url) => ({ url, size: 1000 })),
    )
    const db = page.db()
    const dir = page.fs.local('orvendal/downloads')

    // Reference for one index lookup: the row by key and the file's name in a listing read once.
    const select = db.prepare('SELECT * FROM file_cache WHERE url = ?')
    const refLookup = await time(() => {
      const names = new Set(readdirSync(dir))
      for (const url of urls) {
        const r = select.get(url) as { path: string }
        names.has(r.path.slice(r.path.lastIndexOf('/') + 1))
      }
    })
    const cold = await time(async () => {
      for (const url of urls) await page.dl.lookupCachedFile(url)
    })
    const warm = await time(async () => {
      for (const url of urls) await page.dl.lookupCachedFile(url)
    })
    const refWarm = await time(() => {
      const m = new Map(urls.map((u) => [u, u]))
      for (const url of urls) m.get(url)
    })
    row(`index lookup, mean of ${FILES}`, cold / FILES, refLookup / FILES)
    row(`memory lookup, mean of ${FILES}`, warm / FILES, Math.max(refWarm, 0.001) / FILES)

    await page.restart()
    const selectIn = page.db().prepare(`SELECT * FROM file_cache WHERE url IN (${urls.map(() => '?').join(', ')})`)
    const refPrime = await time(() => {
      selectIn.all(...urls)
      readdirSync(dir)
    })
    const prime = await time(() => page.dl.primeCachedFiles(urls))
    row(`prime ${FILES} files`, prime, refPrime)

    // Downloads through the queue (3 at once) against the same files fetched
    // directly, 3 at once, and written to disk.
    const body = Buffer.alloc(DOWNLOAD_BYTES, 7)
    for (let i = 0; i < DOWNLOADS; i++) server.routes.set(`/d/${i}`, { body })
    const direct = async (i: number) => {
      const file = page.fs.local(`ref/${i}.bin`)
      mkdirSync(dirname(file), { recursive: true })
      await new Promise<void>((done, fail) =>
        httpGet(`${server.origin}/d/${i}`, (res) => {
          const chunks: Buffer[] = []
          res.on('data', (c: Buffer) => chunks.push(c))
          res.on('end', () => {
            writeFileSync(file, Buffer.concat(chunks))
            done()
          })
        }).on('error', fail),
      )
    }
    const directAll = async (from: number, to: number) => {
      let next = from
      await Promise.all(
        [0, 1, 2].map(async () => {
          while (next < to) await direct(next++)
        }),
      )
    }
    const queueAll = (from: number, to: number) =>
      Promise.all(
        Array.from({ length: to - from }, (_, i) => page.dl.ensureCachedFile(`${server.origin}/d/${from + i}`)),
      )
    // Warm both paths up on files that are not measured.
    await directAll(0, 20)
    await queueAll(0, 20)
    const refQueue = await time(() => directAll(20, DOWNLOADS))
    const queued = await time(() => queueAll(20, DOWNLOADS))
    row(`${DOWNLOADS - 20} downloads of 256 KiB, 3 at once`, queued, refQueue)
  } finally {
    await server.close()
    await page.dispose()
  }
  console.log(`\n${table}\n`)
})
