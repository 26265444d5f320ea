import { enableAutoUnmount, flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mountKit } from '@/components/ui/__tests__/kit'
import { createAppI18n } from '@/locales'
import { useSnackbarStore } from '@/stores/snackbar'
import StorageSettings from '../StorageSettings.vue'

const MIB = 1024 * 1024
const cache = vi.hoisted(() => ({
  used: 0,
  cap: 0,
  files: [] as { mimeType: string; size: number }[],
  indexAvailable: true,
  onChange: null as null | (() => void),
}))

vi.mock('@/data/downloads', () => ({
  getDownloadCacheUsage: vi.fn(async () => cache.used),
  getCacheCapBytes: vi.fn(async () => cache.cap),
  listCachedFiles: vi.fn(async () => cache.files),
  getDownloadHealth: vi.fn(() => ({
    failures: 0,
    lastError: null,
    lastFailedUrl: null,
    indexWriteFailures: 0,
    indexAvailable: cache.indexAvailable,
  })),
  measureDownloadsDir: vi.fn(async () => ({ bytes: cache.used, fileCount: 7 })),
  onCachedFileChange: vi.fn((listener: () => void) => {
    cache.onChange = listener
    return () => (cache.onChange = null)
  }),
  setCacheCapBytes: vi.fn(async (bytes: number) => {
    cache.cap = bytes
  }),
  runCacheMaintenance: vi.fn(async () => {}),
  sweepExpiredDownloads: vi.fn(async () => 0),
  clearDownloadCache: vi.fn(async () => {
    cache.files = []
    cache.used = 0
    return { freedBytes: 0, removed: 0, failed: 0, complete: true }
  }),
}))

const downloads = await import('@/data/downloads')

enableAutoUnmount(afterEach)
beforeEach(() => {
  Object.assign(cache, { used: 0, cap: 500 * MIB, files: [], indexAvailable: true, onChange: null })
})
afterEach(() => vi.useRealTimers())

async function mountPanel() {
  const wrapper = mountKit(StorageSettings, {}, createAppI18n('en'))
  await flushPromises()
  return wrapper
}

const text = (wrapper: Awaited<ReturnType<typeof mountPanel>>, id: string) =>
  wrapper.find(`[data-testid="${id}"]`).text()

describe('StorageSettings', () => {
  it.each([
    ['a 1 GB cap, half used', 512 * MIB, 1024 * MIB, '1024.0 MB', '512.0 MB free', false, '50'],
    ['usage over the cap', 600 * MIB, 500 * MIB, '500.0 MB', '0 B free', true, '100'],
  ])('%s', async (_name, used, cap, capText, freeText, warn, fill) => {
    cache.used = used
    cache.cap = cap
    const wrapper = await mountPanel()
    expect(wrapper.text()).toContain(`of ${capText}`)
    expect(text(wrapper, 'storage-free')).toBe(freeText)
    expect(wrapper.find('[role="progressbar"]').attributes('aria-valuenow')).toBe(fill)
    expect(wrapper.find('.bar-fill').classes('warn')).toBe(warn)
    const pressed = wrapper.findAll('[aria-pressed="true"]').map((b) => b.text())
    expect(pressed).toEqual([cap === 1024 * MIB ? '1 GB' : '500 MB'])
  })

  it.each([
    ['an empty cache', true, [], 'Nothing is stored on this device yet', '0 files on this device'],
    [
      'a cache of two kinds',
      true,
      [
        { mimeType: 'image/png', size: 2048 },
        { mimeType: 'application/pdf', size: 1024 },
      ],
      'Photos',
      '2 files on this device',
    ],
    ['an unavailable index', false, [], 'the breakdown cannot be shown', '7 files on this device'],
  ])('shows %s', async (_name, indexAvailable, files, shown, count) => {
    cache.indexAvailable = indexAvailable
    cache.files = files
    const wrapper = await mountPanel()
    expect(wrapper.text()).toContain(shown)
    expect(text(wrapper, 'storage-count')).toBe(count)
  })

  it('stores a new limit, trims the cache under it and says so', async () => {
    const wrapper = await mountPanel()
    await wrapper.find('[data-testid="cache-cap-250"]').trigger('click')
    await flushPromises()
    expect(downloads.setCacheCapBytes).toHaveBeenCalledWith(250 * MIB)
    expect(downloads.runCacheMaintenance).toHaveBeenCalledWith({ force: true })
    expect(wrapper.find('[data-testid="cache-cap-250"]').attributes('aria-pressed')).toBe('true')
    expect(useSnackbarStore().message).toBe('Cache limit updated')
  })

  it('refreshes once for a burst of cache changes', async () => {
    vi.useFakeTimers()
    await mountPanel()
    vi.mocked(downloads.listCachedFiles).mockClear()
    for (let i = 0; i < 10; i++) cache.onChange?.()
    await vi.advanceTimersByTimeAsync(1000)
    expect(downloads.listCachedFiles).toHaveBeenCalledTimes(1)
  })
})
