// A conversation's shared content as the details panels page through it: cached
// first page, pages by sequence number, the retry after a failed page, tabs that
// load once, and what opening a tile fetches.
import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { NetworkError } from '@/services/errors'
import type { FileListEntry, LinkListEntry } from '@/types/files'

const api = vi.hoisted(() => ({
  getChannelFiles: vi.fn(),
  getChannelLinks: vi.fn(),
  readCachedFileList: vi.fn(),
  replaceCachedFileRange: vi.fn(),
  prefetchFiles: vi.fn(),
}))
vi.mock('@/api/files', () => ({ getChannelFiles: api.getChannelFiles }))
vi.mock('@/api/channels', () => ({ getChannelLinks: api.getChannelLinks }))
vi.mock('@/data/cache/fileList', () => ({
  readCachedFileList: api.readCachedFileList,
  replaceCachedFileRange: api.replaceCachedFileRange,
}))
vi.mock('@/data/downloads', () => ({ prefetchFiles: api.prefetchFiles }))

const { useSharedContent } = await import('../sharedContent')

function file(seq: number, mime = 'image/jpeg', extra: Partial<FileListEntry> = {}): FileListEntry {
  return {
    id: `f${seq}`,
    message_id: `m${seq}`,
    position: 0,
    seq,
    sender_id: 'u1',
    sender_name: 'Dara',
    file_name: `f${seq}`,
    file_size: 10,
    file_mime_type: mime,
    file_url: `http://localhost:8080/media/f${seq}`,
    created_at: '2026-01-01T00:00:00Z',
    ...extra,
  }
}
const link = (seq: number): LinkListEntry => ({
  id: `m${seq}`,
  seq,
  link_url: `https://example.com/${seq}`,
  sender_name: 'Dara',
  created_at: '2026-01-01T00:00:00Z',
})

/** The service's pages of a list, newest first, as the endpoint cuts them. */
function pages<T extends { seq: number }>(all: T[], key: 'files' | 'links') {
  return (_t: string, _c: string, o: { beforeSeq?: number; limit?: number }) => {
    const older = all.filter((x) => o.beforeSeq === undefined || x.seq < o.beforeSeq)
    return Promise.resolve({ [key]: older.slice(0, o.limit), has_more: older.length > (o.limit ?? 0) })
  }
}

const descending = (n: number) => Array.from({ length: n }, (_, i) => n - i)
let scope = effectScope()
function start(channel = ref('c1')) {
  scope = effectScope()
  const s = scope.run(() => useSharedContent('t1', channel))!
  return { s, channel }
}

beforeEach(() => {
  vi.clearAllMocks()
  api.readCachedFileList.mockResolvedValue({ files: [], has_more: false })
  api.replaceCachedFileRange.mockResolvedValue(undefined)
  api.prefetchFiles.mockResolvedValue(undefined)
  api.getChannelLinks.mockImplementation(pages([], 'links'))
})
afterEach(() => scope.stop())

describe('shared content', () => {
  it('45 photos: 30 first, then 15 more from the 30th photo’s seq', async () => {
    api.getChannelFiles.mockImplementation(
      pages(
        descending(45).map((n) => file(n)),
        'files',
      ),
    )
    const { s } = start()
    await s.loadFirst()
    expect(s.media.value).toHaveLength(30)
    expect(s.hasMore.value).toBe(true)
    await s.loadNext()
    expect(api.getChannelFiles).toHaveBeenLastCalledWith('t1', 'c1', { beforeSeq: 16, limit: 30 })
    expect(s.media.value).toHaveLength(45)
    expect(s.hasMore.value).toBe(false)
    expect(api.replaceCachedFileRange).toHaveBeenCalledTimes(2)
  })

  it('offline: the cached page stays with the offline line; a failed next page offers the button', async () => {
    api.readCachedFileList.mockResolvedValue({ files: [file(9), file(8, 'application/pdf')], has_more: true })
    api.getChannelFiles.mockRejectedValue(new NetworkError())
    const { s } = start()
    await s.loadFirst()
    expect(s.media.value.map((f) => f.id)).toEqual(['f9'])
    expect(s.others.value.map((f) => f.id)).toEqual(['f8'])
    expect(s.error.value).toBe('errors.offline')
    expect(s.retry.value).toBe(false)
    await s.loadNext()
    expect(s.retry.value).toBe(true)
    expect(s.files.value).toHaveLength(2)
    api.getChannelFiles.mockImplementation(pages([file(7)], 'files'))
    await s.loadMoreByButton()
    expect(s.retry.value).toBe(false)
    expect(s.error.value).toBe('')
    expect(s.files.value.map((f) => f.id)).toEqual(['f9', 'f8', 'f7'])
  })

  it('switching to links loads them once; back to media does not reload the files', async () => {
    api.getChannelFiles.mockImplementation(pages([file(3)], 'files'))
    api.getChannelLinks.mockImplementation(pages([link(2), link(1)], 'links'))
    const { s } = start()
    await s.loadFirst()
    s.tab.value = 'links'
    await flushPromises()
    expect(s.shown.value).toHaveLength(2)
    s.tab.value = 'files'
    await flushPromises()
    s.tab.value = 'links'
    await flushPromises()
    expect(api.getChannelLinks).toHaveBeenCalledTimes(1)
    expect(api.getChannelFiles).toHaveBeenCalledTimes(1)
  })

  it('links chosen while the media page still loads are loaded after it, not shown as none', async () => {
    let answer: (v: unknown) => void = () => undefined
    api.getChannelFiles.mockReturnValue(new Promise((resolve) => (answer = resolve)))
    api.getChannelLinks.mockImplementation(pages([link(2), link(1)], 'links'))
    const { s } = start()
    void s.loadFirst()
    await flushPromises()
    s.tab.value = 'links'
    await flushPromises()
    answer({ files: [file(3)], has_more: false })
    await flushPromises()
    expect(s.shown.value).toHaveLength(2)
    expect(s.loading.value).toBe(false)
  })

  it('a channel change empties the lists and drops the answer for the old channel', async () => {
    let answer: (v: unknown) => void = () => {}
    api.getChannelFiles.mockImplementationOnce(() => new Promise((r) => (answer = r)))
    const { s, channel } = start()
    void s.loadFirst()
    await flushPromises()
    api.getChannelFiles.mockImplementation(pages([file(5)], 'files'))
    channel.value = 'c2'
    await nextTick()
    await flushPromises()
    answer({ files: [file(99)], has_more: true })
    await flushPromises()
    expect(s.files.value.map((f) => f.id)).toEqual(['f5'])
    expect(s.hasMore.value).toBe(false)
  })

  it('opening a video fetches it, prefetches the neighbouring videos by their thumbnails', async () => {
    const videos = descending(5).map((n) =>
      file(n, 'video/mp4', { file_thumbnail_url: `http://localhost:8080/media/t${n}` }),
    )
    api.getChannelFiles.mockImplementation(pages(videos, 'files'))
    const { s } = start()
    await s.loadFirst()
    s.openMedia(videos[2])
    expect(s.viewerIndex.value).toBe(2)
    expect(s.previewing.value).toBe(true)
    const asked = api.prefetchFiles.mock.calls[0][0] as { url: string; kind: string; priority: string; name?: string }[]
    expect(asked[0]).toMatchObject({ url: videos[2].file_url, kind: 'video', priority: 'high' })
    expect(asked.slice(1).map((r) => [r.url.split('/').pop(), r.kind, r.priority, r.name])).toEqual([
      ['t4', 'thumbnail', 'high', 'thumbnail.jpg'],
      ['t2', 'thumbnail', 'high', 'thumbnail.jpg'],
      ['t5', 'thumbnail', 'low', 'thumbnail.jpg'],
      ['t1', 'thumbnail', 'low', 'thumbnail.jpg'],
    ])
    s.openMedia(file(77))
    expect(s.viewerItems.value.map((i) => i.url)).toEqual([file(77).file_url])
  })
})
