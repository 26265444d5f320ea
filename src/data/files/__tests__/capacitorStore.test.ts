import { describe, expect, it, vi } from 'vitest'
import { createCapacitorFileStore, type CapacitorFileDeps } from '@/data/files/capacitor'

function fakeDeps(platform: string, overrides: Partial<Record<string, unknown>> = {}) {
  const progress: ((p: { url: string; bytes?: number; contentLength?: number }) => void)[] = []
  const filesystem = {
    mkdir: vi.fn(async () => {}),
    readdir: vi.fn(async () => ({ files: ['plain.txt', { name: 'entry.bin', type: 'file' }] })),
    getUri: vi.fn(async () => ({ uri: 'file:///data/orvendal/downloads//' })),
    stat: vi.fn(async () => ({ size: 'x', uri: 'file:///data/orvendal/downloads/a.pdf' })),
    deleteFile: vi.fn(async () => {}),
    readFile: vi.fn(async () => ({ data: 'aGk=' })),
    writeFile: vi.fn(async () => ({ uri: 'file:///cache/orvendal/share/a.pdf' })),
    copy: vi.fn(async () => ({ uri: '' })),
    downloadFile: vi.fn(async () => ({})),
    rmdir: vi.fn(async () => {
      throw new Error('Folder does not exist')
    }),
    addListener: vi.fn(async (_e: string, fn: (typeof progress)[number]) => {
      progress.push(fn)
      return { remove: async () => {} }
    }),
    ...overrides,
  }
  const share = { share: vi.fn(async () => ({})) }
  const fileSaver = { saveToDownloads: vi.fn(async () => ({ existed: true, name: 'a (1).pdf' })) }
  const deps = {
    filesystem,
    share,
    fileSaver,
    convertFileSrc: (u: string) => u.replace('file://', 'http://localhost/_capacitor_file_'),
    platform,
  } as unknown as CapacitorFileDeps
  return { deps, filesystem, share, fileSaver, progress }
}

describe('mobile file store', () => {
  it('reads names, builds file URIs and passes progress to its first listener only', async () => {
    const { deps, progress } = fakeDeps('ios')
    const store = createCapacitorFileStore(deps)
    expect(await store.readdir('orvendal/downloads')).toEqual(['plain.txt', 'entry.bin'])
    const dir = await store.dirUri('orvendal/downloads')
    expect(store.fileUri(dir, 'a b#.pdf')).toBe('file:///data/orvendal/downloads/a%20b%23.pdf')
    expect((await store.stat('x')).size).toBe(0)
    expect(new TextDecoder().decode(await store.readBytes('x'))).toBe('hi')
    const first: unknown[] = []
    store.onProgress((p) => first.push(p))
    store.onProgress(() => first.push('second listener'))
    await vi.waitFor(() => expect(progress).toHaveLength(1))
    progress[0]({ url: 'https://m/x' })
    expect(first).toEqual([{ url: 'https://m/x', bytes: 0, contentLength: 0 }])
  })

  it.each([
    [new Error('Share canceled'), true],
    [Object.assign(new Error('x'), { name: 'AbortError' }), true],
    [new Error('boom'), false],
  ])('isCancelled(%s) is %s', (error, cancelled) => {
    expect(createCapacitorFileStore(fakeDeps('ios').deps).isCancelled(error)).toBe(cancelled)
  })

  it('saves to Downloads on Android and reports a file that existed', async () => {
    const { deps, fileSaver } = fakeDeps('android')
    const result = await createCapacitorFileStore(deps).saveToUser({
      path: 'orvendal/downloads/a.pdf',
      name: 'a.pdf',
      mimeType: 'application/pdf',
      dialogTitle: 'Save',
    })
    expect(result).toEqual({ status: 'exists', location: 'Downloads/a (1).pdf' })
    expect(fileSaver.saveToDownloads).toHaveBeenCalledWith({
      srcUri: 'file:///data/orvendal/downloads/a.pdf',
      name: 'a.pdf',
      mimeType: 'application/pdf',
      expectedSize: 0,
    })
  })

  it.each([
    ['a completed share', null, { status: 'shared' }],
    ['a cancelled share', new Error('Share canceled'), { status: 'cancelled' }],
  ])('elsewhere stages the file for the share sheet: %s', async (_n, failure, expected) => {
    const { deps, share, filesystem } = fakeDeps('ios')
    if (failure) share.share.mockRejectedValueOnce(failure)
    const store = createCapacitorFileStore(deps)
    const req = { bytes: new Uint8Array([104, 105]), name: 'a.pdf', mimeType: 'application/pdf', dialogTitle: 'Share' }
    expect(await store.saveToUser(req)).toEqual(expected)
    expect(filesystem.writeFile).toHaveBeenCalledWith(
      expect.objectContaining({ path: 'orvendal/share/a.pdf', directory: 'CACHE', data: 'aGk=' }),
    )
    await expect(store.pruneStaging()).resolves.toBeUndefined()
  })
})
