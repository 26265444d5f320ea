import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { notifyChange, type DownloadProgress } from '@/data/downloads'
import * as network from '@/services/network'
import { useDownloadViewStore } from '@/stores/downloadView'
import {
  getDownloadPercent,
  getLocalPlaybackSrc,
  getLocalSrc,
  isDownloadPending,
  useCachedMedia,
  useThumbnail,
} from '../cachedMedia'

// The cache's fetching side is replaced; its change events are the real ones.
const fake = vi.hoisted(() => ({
  progress: null as ((p: DownloadProgress) => void) | null,
  getCachedFileSrc: null as unknown as ReturnType<typeof vi.fn>,
}))
vi.mock('@/data/downloads', async (importOriginal) => {
  const actual = await importOriginal<typeof import('@/data/downloads')>()
  fake.getCachedFileSrc = vi.fn()
  return {
    ...actual,
    isCacheMode: () => true,
    getCachedFileSrc: fake.getCachedFileSrc,
    listActiveDownloads: () => [],
    onDownloadProgress: (listener: (p: DownloadProgress) => void) => {
      fake.progress = listener
      return () => {
        fake.progress = null
      }
    },
  }
})

const scopes: ReturnType<typeof effectScope>[] = []
function inScope<T>(fn: () => T): T {
  const scope = effectScope()
  scopes.push(scope)
  return scope.run(fn) as T
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

beforeEach(() => {
  setActivePinia(createPinia())
  fake.getCachedFileSrc.mockReset()
  vi.spyOn(network, 'isOnline').mockReturnValue(true)
})
afterEach(() => {
  for (const s of scopes.splice(0)) s.stop()
  useDownloadViewStore().stop()
})

describe('download-cache mirror', () => {
  it('follows change events by URL without query, and empties when the cache is cleared', async () => {
    expect(getLocalSrc('https://m.test/a.png?token=1')).toBeNull()
    notifyChange('https://m.test/a.png', 'asset://localhost/a.png')
    notifyChange('https://m.test/b.ogg', 'blob:b')
    expect(getLocalSrc('https://m.test/a.png?token=2')).toBe('asset://localhost/a.png')
    // Media elements get no asset-protocol source.
    expect(getLocalPlaybackSrc('https://m.test/a.png')).toBeNull()
    expect(getLocalPlaybackSrc('https://m.test/b.ogg')).toBe('blob:b')
    notifyChange('https://m.test/b.ogg', null)
    expect(getLocalSrc('https://m.test/b.ogg')).toBeNull()
    notifyChange(null, null)
    expect(getLocalSrc('https://m.test/a.png')).toBeNull()
  })

  it('keeps progress of queued and running downloads only', () => {
    getLocalSrc('x') // first use subscribes
    const url = 'https://m.test/v.mp4'
    fake.progress!({ url, status: 'queued', bytes: 0, contentLength: 0 })
    expect(isDownloadPending(url)).toBe(true)
    expect(getDownloadPercent(url)).toBeNull()
    fake.progress!({ url, status: 'downloading', bytes: 2_000, contentLength: 3_000 })
    expect(getDownloadPercent(`${url}?sig=1`)).toBe(67)
    fake.progress!({ url, status: 'downloading', bytes: 3_100, contentLength: 3_000 })
    expect(getDownloadPercent(url)).toBe(100)
    fake.progress!({ url, status: 'downloaded', bytes: 3_000, contentLength: 3_000 })
    expect(isDownloadPending(url)).toBe(false)
  })
})

describe('useCachedMedia', () => {
  it('waits for the local copy, then shows it', async () => {
    fake.getCachedFileSrc.mockResolvedValue('asset://localhost/p.jpg')
    const media = inScope(() => useCachedMedia(() => 'https://m.test/p.jpg'))
    expect(media.src.value).toBeNull()
    expect(media.loading.value).toBe(true)
    await settle()
    expect(media.src.value).toBe('asset://localhost/p.jpg')
    expect(media.cached.value).toBe(true)
    expect(fake.getCachedFileSrc).toHaveBeenCalledWith('https://m.test/p.jpg', { priority: 'high' })
  })

  it.each([
    // [case, online, outcome, error, src]
    ['nothing while offline', false, 'null', 'errors.offline', 'https://m.test/p.jpg'],
    ['a failure while offline', false, 'throw', 'errors.offline', 'https://m.test/p.jpg'],
    ['a failure while online', true, 'throw', 'HTTP 500', 'https://m.test/p.jpg'],
    ['nothing while online', true, 'null', null, 'https://m.test/p.jpg'],
  ])('%s: sets its error, shows the remote file', async (_name, online, outcome, error, src) => {
    vi.mocked(network.isOnline).mockReturnValue(online)
    if (outcome === 'throw') fake.getCachedFileSrc.mockRejectedValue(new Error('HTTP 500'))
    else fake.getCachedFileSrc.mockResolvedValue(null)
    const media = inScope(() => useCachedMedia(() => 'https://m.test/p.jpg'))
    await settle()
    expect(media.error.value).toBe(error)
    expect(media.src.value).toBe(src)
    expect(media.loading.value).toBe(false)
  })

  it('lets only the newest request update the state', async () => {
    let resolveOld!: (v: string) => void
    fake.getCachedFileSrc.mockReturnValueOnce(new Promise((r) => (resolveOld = r))).mockResolvedValueOnce('blob:new')
    const url = ref('https://m.test/old.jpg')
    const media = inScope(() => useCachedMedia(() => url.value))
    url.value = 'https://m.test/new.jpg'
    await nextTick()
    await settle()
    resolveOld('blob:old')
    await settle()
    expect(media.src.value).toBe('blob:new')
  })

  it('asks nothing when disabled, lazy or already cached; refresh asks anyway', async () => {
    getLocalSrc('x') // first use subscribes to the change events
    notifyChange('https://m.test/cached.jpg', 'blob:c')
    const enabled = ref(false)
    inScope(() => useCachedMedia(() => 'https://m.test/off.jpg', { enabled }))
    const lazy = inScope(() => useCachedMedia(() => 'https://m.test/lazy.mp4', { lazy: true }))
    const cached = inScope(() => useCachedMedia(() => 'https://m.test/cached.jpg'))
    expect(fake.getCachedFileSrc).not.toHaveBeenCalled()
    expect(cached.src.value).toBe('blob:c')
    // A lazy video plays from the service until asked for.
    expect(lazy.src.value).toBe('https://m.test/lazy.mp4')
    fake.getCachedFileSrc.mockResolvedValue('blob:l')
    await lazy.refresh()
    expect(lazy.src.value).toBe('blob:l')
    enabled.value = true
    await nextTick()
    expect(fake.getCachedFileSrc).toHaveBeenCalledWith('https://m.test/off.jpg', { priority: 'high' })
  })
})

describe('useThumbnail', () => {
  it('asks at low priority as a thumbnail and hides after a load error until the URL changes', async () => {
    fake.getCachedFileSrc.mockResolvedValue('blob:t')
    const url = ref('https://m.test/t1.jpg')
    const thumb = inScope(() => useThumbnail(() => url.value))
    await settle()
    expect(fake.getCachedFileSrc).toHaveBeenCalledWith('https://m.test/t1.jpg', {
      kind: 'thumbnail',
      name: 'thumbnail.jpg',
      mimeType: 'image/jpeg',
      priority: 'low',
    })
    expect(thumb.show.value).toBe(true)
    thumb.onError()
    expect(thumb.show.value).toBe(false)
    url.value = 'https://m.test/t2.jpg'
    await settle()
    expect(thumb.show.value).toBe(true)
  })
})
