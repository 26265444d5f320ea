import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge, type FakeBridge } from '../../../../tests/fake-bridge'
import { installFsPlugin, type FakeFsPlugin } from '../../../../tests/fake-bridge/fs'
import { createDesktopFileStore, saveDialogFilters } from '@/data/files/desktop'
import type { FileStore, FileStoreProgress } from '@/data/files/types'

let bridge: FakeBridge
let fs: FakeFsPlugin
let uninstall: () => void
let store: FileStore

beforeEach(() => {
  ;({ bridge, uninstall } = installFakeBridge())
  fs = installFsPlugin(bridge)
  store = createDesktopFileStore()
})
afterEach(() => {
  vi.useRealTimers()
  fs.dispose()
  uninstall()
})

function put(path: string, text: string): void {
  const file = fs.local(path)
  mkdirSync(dirname(file), { recursive: true })
  writeFileSync(file, text)
}

describe('desktop file store', () => {
  it('writes, lists, stats, reads, copies and removes under the local data folder', async () => {
    await store.writeBytes('a/b/one.txt', new TextEncoder().encode('hello'))
    await store.mkdir('a/b/sub')
    const outside = join(fs.dir, 'picked.bin')
    writeFileSync(outside, 'copied')
    await store.copyInto(outside, 'a/c/two.bin')
    expect(await store.readdir('a/b')).toEqual(['one.txt'])
    const info = await store.stat('a/b/one.txt')
    expect(info).toEqual({ size: 5, uri: fs.local('a/b/one.txt') })
    expect(new TextDecoder().decode(await store.readBytes('a/b/one.txt'))).toBe('hello')
    expect(readFileSync(fs.local('a/c/two.bin'), 'utf8')).toBe('copied')
    expect(store.fileUri(await store.dirUri('a/b'), 'one.txt')).toBe(fs.local('a/b/one.txt'))
    await store.remove('a/b/one.txt')
    expect(existsSync(fs.local('a/b/one.txt'))).toBe(false)
  })

  it('tells a missing file from other failures', async () => {
    const missing = await store.readdir('nope').catch((e: unknown) => e)
    expect(store.isMissing(missing)).toBe(true)
    expect(store.isMissing(new Error('permission denied'))).toBe(false)
  })

  it.each([
    ['the first and third pass, the second is dropped', [0, 40, 120], [0, 120]],
    ['a held second message is passed when the download ends', [0, 40], [0, 40]],
  ])('download progress at most every 100 ms: %s', async (_name, times, passed) => {
    vi.useFakeTimers({ toFake: ['Date'] })
    const start = Date.now()
    bridge.handle('plugin:upload|download', (args) => {
      const channel = (args as { onProgress: { id: number } }).onProgress.id
      for (const t of times) {
        vi.setSystemTime(start + t)
        bridge.call(channel, { progress: 1, progressTotal: t, total: 500, transferSpeed: 0 })
      }
      return null
    })
    const seen: FileStoreProgress[] = []
    store.onProgress((p) => seen.push(p))
    await store.download('http://127.0.0.1:9/f?sig=1', 'd/f.bin')
    expect(seen).toEqual(passed.map((t) => ({ url: 'http://127.0.0.1:9/f?sig=1', bytes: t, contentLength: 500 })))
    const sent = bridge.callsOf('plugin:upload|download')[0] as Record<string, unknown>
    expect(sent).toMatchObject({ filePath: fs.local('d/f.bin'), headers: {} })
  })

  it.each([
    ['report.tar.gz', [{ name: 'GZ', extensions: ['gz'] }]],
    ['.bashrc', []],
    ['noext', []],
    ['a.toolongextension1', []],
  ])('offers save filters for %s', (name, filters) => {
    expect(saveDialogFilters(name)).toEqual(filters)
  })

  it('saves a cached file or bytes where the user chose, and reports a closed dialog as cancelled', async () => {
    put('orvendal/downloads/x.pdf', '%PDF')
    const req = { name: 'report.pdf', mimeType: 'application/pdf', dialogTitle: 'Save' }
    expect(await store.saveToUser({ ...req, path: 'orvendal/downloads/x.pdf' })).toEqual({ status: 'cancelled' })
    fs.saveDialogAnswer = join(fs.base(7), 'mine.pdf')
    expect(await store.saveToUser({ ...req, path: 'orvendal/downloads/x.pdf' })).toEqual({
      status: 'saved',
      location: 'mine.pdf',
    })
    expect(readFileSync(fs.saveDialogAnswer, 'utf8')).toBe('%PDF')
    fs.saveDialogAnswer = join(fs.base(7), 'bytes.pdf')
    await store.saveToUser({ ...req, bytes: new TextEncoder().encode('B') })
    expect(readFileSync(fs.saveDialogAnswer, 'utf8')).toBe('B')
    const dialog = bridge.callsOf('plugin:dialog|save')[0] as { options: Record<string, unknown> }
    expect(dialog.options).toEqual({
      title: 'Save',
      defaultPath: join(fs.base(7), 'report.pdf'),
      filters: [{ name: 'PDF', extensions: ['pdf'] }],
    })
    await expect(store.saveToUser({ ...req, path: 'orvendal/downloads/gone.pdf' })).rejects.toThrow(/no such file/)
    await expect(store.saveToUser(req)).rejects.toThrow('saveToUser needs a path or bytes')
  })
})
