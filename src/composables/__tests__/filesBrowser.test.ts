import { effectScope, nextTick, ref } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { NetworkError } from '@/services/errors'
import type { FileListEntry, FilePage, Folder, FolderListing } from '@/types/files'

const api = vi.hoisted(() => ({
  getChannelFiles: vi.fn(),
  getChannelFolders: vi.fn(),
  postChannelFolder: vi.fn(),
  patchChannelFolder: vi.fn(),
  deleteChannelFolder: vi.fn(),
  postMessageFolder: vi.fn(),
}))
const cache = vi.hoisted(() => ({
  isFileListCacheEnabled: vi.fn(() => true),
  readCachedFolders: vi.fn(),
  readCachedFileList: vi.fn(),
  replaceCachedFolders: vi.fn(async () => {}),
  cacheFileEntries: vi.fn(async () => {}),
  replaceCachedFileRange: vi.fn(async () => {}),
  setCachedMessageFolder: vi.fn(async () => {}),
  dropCachedFolder: vi.fn(async () => {}),
}))
vi.mock('@/api/files', () => api)
vi.mock('@/data/cache/fileList', () => cache)
vi.mock('@/data/downloads', () => ({
  autoDownloadFile: vi.fn(),
  cancelQueuedDownloads: vi.fn(),
  isCacheMode: () => false,
  prefetchFiles: vi.fn(),
  primeCachedFiles: vi.fn(),
}))

const { useFilesBrowser, prefetchPlan } = await import('../filesBrowser')

const file = (message: string, seq: number, position = 0, mime = 'text/plain'): FileListEntry => ({
  id: position ? `${message}-${position}` : message,
  message_id: message,
  position,
  seq,
  sender_id: 'u1',
  sender_name: 'Dara',
  file_name: `${message}-${position}.txt`,
  file_size: 10,
  file_mime_type: mime,
  file_url: `http://localhost:8080/media/${message}-${position}`,
  created_at: '2026-12-01T10:00:00Z',
})
const folder = (id: string, count = 0): Folder => ({
  id,
  team_id: 't1',
  channel_id: 'c1',
  name: id,
  file_count: count,
  created_at: '',
  updated_at: '',
})

// A service of one channel's files: `where` says which folder each message is in.
function service(files: FileListEntry[], folders: Folder[], where: Record<string, string> = {}) {
  const state = { offline: false, failing: false, files, folders, where: new Map(Object.entries(where)) }
  const guard = () => {
    if (state.offline) throw new NetworkError()
    if (state.failing) throw new Error('boom')
  }
  api.getChannelFolders.mockImplementation(async (): Promise<FolderListing> => {
    guard()
    const loose = state.files.filter((f) => !state.where.has(f.message_id)).length
    return { folders: state.folders, unorganized_count: loose }
  })
  api.getChannelFiles.mockImplementation(
    async (_t: string, _c: string, o: { folderId?: string | null; beforeSeq?: number; limit?: number }) => {
      guard()
      const list = state.files.filter(
        (f) =>
          (o.folderId === undefined || (state.where.get(f.message_id) ?? null) === o.folderId) &&
          (o.beforeSeq === undefined || f.seq < o.beforeSeq),
      )
      return { files: list.slice(0, o.limit ?? 30), has_more: list.length > (o.limit ?? 30) } satisfies FilePage
    },
  )
  api.postMessageFolder.mockImplementation(async (_t: string, _c: string, m: string, target: string | null) => {
    guard()
    if (target) state.where.set(m, target)
    else state.where.delete(m)
  })
  api.deleteChannelFolder.mockImplementation(async (_t: string, _c: string, id: string) => {
    guard()
    state.folders = state.folders.filter((f) => f.id !== id)
    for (const [m, f] of state.where) if (f === id) state.where.delete(m)
  })
  return state
}

function mount(channel = 'c1') {
  const channelId = ref(channel)
  const notices: string[] = []
  const scope = effectScope()
  const files = scope.run(() =>
    useFilesBrowser({ teamId: () => 't1', channelId: () => channelId.value, notify: (key) => notices.push(key) }),
  )!
  return { files, channelId, notices, stop: () => scope.stop() }
}

type Browser = ReturnType<typeof useFilesBrowser>

const settle = () => new Promise((r) => setTimeout(r, 0))
const ids = (list: readonly FileListEntry[]) => list.map((f) => f.id)

beforeEach(() => {
  vi.clearAllMocks()
  cache.readCachedFolders.mockResolvedValue({ folders: [], unorganized_count: 0 })
  cache.readCachedFileList.mockResolvedValue({ files: [], has_more: false })
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

describe('the files tab offline', () => {
  it.each([
    ['the network down', 'offline', true, ['cached']],
    ['the service failing otherwise', 'failing', false, []],
  ] as const)('with %s, the cached folders and uncategorized files are shown', async (_, fault, banner, shown) => {
    const s = service([file('live', 5)], [folder('Live')])
    s[fault] = true
    cache.readCachedFolders.mockResolvedValue({ folders: [folder('Docs', 1)], unorganized_count: 1 })
    // The cache answers only after the request failed: its rows still fill the empty lists.
    cache.readCachedFileList.mockImplementation(() =>
      settle().then(() => ({ files: [file('cached', 3)], has_more: false })),
    )
    const { files, stop } = mount()
    await settle()
    await settle()
    expect(files.offline.value).toBe(banner)
    expect(files.folders.value.map((f) => f.id)).toEqual(['Docs'])
    if (banner) expect(ids(files.uncategorizedFiles.value)).toEqual(shown)
    stop()
  })

  it('a next page offline appends the cached page; a failing one switches to the load-more button', async () => {
    const s = service(
      Array.from({ length: 31 }, (_, i) => file(`m${40 - i}`, 40 - i)),
      [],
    )
    const { files, stop } = mount()
    await settle()
    expect(files.uncategorizedFiles.value).toHaveLength(30)
    s.offline = true
    cache.readCachedFileList.mockResolvedValue({ files: [file('m10', 10)], has_more: false })
    files.loadMore()
    await settle()
    expect(ids(files.uncategorizedFiles.value).at(-1)).toBe('m10')
    expect(files.offline.value).toBe(true)

    s.offline = false
    s.failing = true
    s.files.push(file('m1', 1))
    const before = files.uncategorizedFiles.value.length
    files.uncategorizedHasMore.value = true
    files.loadMore()
    await settle()
    expect(files.loadMoreByButton.value).toBe(true)
    expect(files.uncategorizedFiles.value).toHaveLength(before)
    stop()
  })
})

describe('a next page cut short', () => {
  // The next page stays in flight while the user leaves the list; whatever answers
  // later, "Load more" must work again and the spinner must stop.
  it.each([
    ['going back to the folders', 'folder', (f: Browser): void => f.backToFolders()],
    ['pulling to refresh the folder', 'folder', (f: Browser): void => void f.refresh()],
    ['pulling to refresh the folders', 'uncategorized', (f: Browser): void => void f.refresh()],
  ] as const)('%s does not lock paging', async (_, list, leave) => {
    const many = Array.from({ length: 70 }, (_, i) => file(`m${100 - i}`, 100 - i))
    service(
      many,
      [folder('A', 70)],
      list === 'folder' ? Object.fromEntries(many.slice(0, 35).map((f) => [f.message_id, 'A'])) : {},
    )
    const { files, stop } = mount()
    await settle()
    if (list === 'folder') {
      files.openFolderFiles('A')
      await settle()
    }
    const plain = api.getChannelFiles.getMockImplementation()!
    let release = () => {}
    api.getChannelFiles.mockImplementationOnce(
      (...args: Parameters<typeof plain>) => new Promise((r) => (release = () => r(plain(...args)))),
    )
    files.loadMore()
    expect(files.loadingMore.value).toBe(true)
    leave(files)
    await settle()
    expect(files.loadingMore.value).toBe(false)
    release()
    await settle()
    expect(files.loadingMore.value).toBe(false)
    const shown = files.shownFiles.value.length
    expect(shown).toBeGreaterThan(0)
    files.loadMore()
    await settle()
    expect(files.loadingMore.value).toBe(false)
    expect(files.shownFiles.value.length).toBeGreaterThan(shown)
    stop()
  })
})

describe('moving and deleting', () => {
  it.each([
    ['into another folder', 'B', ['loose']],
    ['out of any folder', null, ['loose']],
    ['into the open folder itself', 'A', ['album', 'album-1', 'loose']],
  ] as const)('moving an album %s', async (_, target, left) => {
    const s = service(
      [file('album', 9), file('album', 9, 1, 'image/png'), file('loose', 4)],
      [folder('A'), folder('B')],
      {
        album: 'A',
        loose: 'A',
      },
    )
    const { files, notices, stop } = mount()
    await settle()
    files.openFolderFiles('A')
    await settle()
    await files.moveFile(files.folderFiles.value[1]!, target)
    expect(ids(files.folderFiles.value)).toEqual(left)
    expect(cache.setCachedMessageFolder).toHaveBeenCalledWith('c1', 'album', target)
    expect(notices).toEqual(['files.moveSuccess'])
    expect(s.where.get('album') ?? null).toBe(target)
    stop()
  })

  it('a failed move keeps the list and says why', async () => {
    const s = service([file('album', 9)], [folder('A')], { album: 'A' })
    const { files, notices, stop } = mount()
    await settle()
    files.openFolderFiles('A')
    await settle()
    s.offline = true
    await files.moveFile(files.folderFiles.value[0]!, null)
    expect(ids(files.folderFiles.value)).toEqual(['album'])
    expect(notices).toEqual(['errors.offline'])
    expect(cache.setCachedMessageFolder).not.toHaveBeenCalled()
    stop()
  })

  it('deleting the open folder returns to the folders and its files come back uncategorized', async () => {
    service([file('inside', 7), file('loose', 3)], [folder('A', 1)], { inside: 'A' })
    const { files, stop } = mount()
    await settle()
    expect(ids(files.uncategorizedFiles.value)).toEqual(['loose'])
    files.openFolderFiles('A')
    await settle()
    await files.deleteFolder('A')
    await settle()
    expect(files.screen.value).toBe('folders')
    expect(cache.dropCachedFolder).toHaveBeenCalledWith('c1', 'A')
    expect(files.folders.value).toEqual([])
    expect(ids(files.uncategorizedFiles.value)).toEqual(['inside', 'loose'])
    stop()
  })
})

describe('switching the channel', () => {
  it("drops a late answer for the previous channel and shows the new one's", async () => {
    let release: (listing: FolderListing) => void = () => {}
    api.getChannelFolders.mockImplementation((_t: string, c: string) =>
      c === 'c1'
        ? new Promise<FolderListing>((r) => (release = r))
        : Promise.resolve({ folders: [folder('Fresh')], unorganized_count: 0 }),
    )
    api.getChannelFiles.mockImplementation(async (_t: string, c: string) => ({
      files: [file(`${c}-file`, 1)],
      has_more: false,
    }))
    const { files, channelId, stop } = mount('c1')
    channelId.value = 'c2'
    await nextTick()
    await settle()
    release({ folders: [folder('Stale')], unorganized_count: 3 })
    await settle()
    expect(files.folders.value.map((f) => f.id)).toEqual(['Fresh'])
    expect(ids(files.uncategorizedFiles.value)).toEqual(['c2-file'])
    stop()
  })
})

describe('prefetchPlan', () => {
  it('asks for thumbnails, primes every address and keeps only images for auto-download', () => {
    const video = { ...file('v', 2, 0, 'video/mp4'), file_thumbnail_url: 'http://localhost:8080/media/v-thumb' }
    const plan = prefetchPlan([video, file('p', 1, 0, 'image/png'), file('d', 0)], 'c1')
    expect(plan.thumbnails).toEqual([
      { url: video.file_thumbnail_url, kind: 'thumbnail', mimeType: 'image/jpeg', name: 'thumbnail.jpg', scope: 'c1' },
    ])
    expect(plan.urls).toHaveLength(4)
    expect(plan.images.map((f) => f.id)).toEqual(['p'])
  })
})
