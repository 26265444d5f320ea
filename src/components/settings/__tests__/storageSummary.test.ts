import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { formatFileSize } from '@/utils/text/format'
import {
  STORAGE_REFRESH_DELAY_MS,
  cacheCapBytesOf,
  cacheCapLabel,
  cacheCapMb,
  createGatheredTrigger,
  groupCachedFiles,
  storageFillPercent,
  storageFreeBytes,
} from '../storageSummary'

const MIB = 1024 * 1024

describe('the cache limit', () => {
  it.each([
    [250, '250 MB', 250 * MIB],
    [500, '500 MB', 500 * MIB],
    [1024, '1 GB', 1024 * MIB],
  ])('%i MB reads "%s" and stores %i bytes', (mb, label, bytes) => {
    expect(cacheCapLabel(mb)).toBe(label)
    expect(cacheCapBytesOf(mb)).toBe(bytes)
    expect(cacheCapMb(bytes)).toBe(mb)
  })

  it('shows a 1 GB cap as formatted sizes read it', () => {
    expect(formatFileSize(cacheCapBytesOf(1024))).toBe('1024.0 MB')
  })

  it.each([
    ['half full', 250 * MIB, 500 * MIB, 50, 250 * MIB],
    ['over the cap', 700 * MIB, 500 * MIB, 100, 0],
    ['no cap known', 10, 0, 0, 0],
    ['empty', 0, 500 * MIB, 0, 500 * MIB],
  ])('fills the bar %s', (_name, used, cap, fill, free) => {
    expect(storageFillPercent(used, cap)).toBe(fill)
    expect(storageFreeBytes(used, cap)).toBe(free)
  })
})

describe('what is stored', () => {
  it('groups files by type in a fixed order and leaves empty groups out', () => {
    const groups = groupCachedFiles([
      { mimeType: 'application/pdf', size: 10 },
      { mimeType: 'image/jpeg', size: 100 },
      { mimeType: 'IMAGE/PNG', size: 50 },
      { mimeType: 'audio/webm', size: 7 },
      { mimeType: '', size: 3 },
    ])
    expect(groups.map((g) => [g.kind, g.labelKey, g.count, g.bytes])).toEqual([
      ['photos', 'files.photos', 2, 150],
      ['voice', 'files.voice', 1, 7],
      ['documents', 'files.documents', 2, 13],
    ])
  })

  it('has no group for an empty cache', () => {
    expect(groupCachedFiles([])).toEqual([])
  })
})

describe('the gathered refresh', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('runs once for ten changes within a second, and again for a later one', () => {
    const run = vi.fn()
    const gathered = createGatheredTrigger(run, STORAGE_REFRESH_DELAY_MS)
    for (let i = 0; i < 10; i++) {
      gathered.trigger()
      vi.advanceTimersByTime(90)
    }
    vi.advanceTimersByTime(STORAGE_REFRESH_DELAY_MS)
    expect(run).toHaveBeenCalledTimes(1)
    gathered.trigger()
    vi.advanceTimersByTime(STORAGE_REFRESH_DELAY_MS)
    expect(run).toHaveBeenCalledTimes(2)
  })

  it('runs nothing once cancelled', () => {
    const run = vi.fn()
    const gathered = createGatheredTrigger(run, STORAGE_REFRESH_DELAY_MS)
    gathered.trigger()
    gathered.cancel()
    vi.advanceTimersByTime(STORAGE_REFRESH_DELAY_MS * 2)
    expect(run).not.toHaveBeenCalled()
  })
})
