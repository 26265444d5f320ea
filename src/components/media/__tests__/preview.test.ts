import { describe, expect, it } from 'vitest'
import { exitMotion, slideSource } from '@/utils/mediaViewer'
import { PDF_MAX_CANVAS_PIXELS, PDF_MAX_LIVE_PAGES, pageWindow, pagesToRelease, renderScale } from '../pdfPages'
import { TEXT_PREVIEW_LIMIT_BYTES, decodeTextPreview } from '../textPreview'

describe('text preview', () => {
  it('shows the first 512 KiB of a 1 MiB log with the truncation footer', () => {
    const bytes = new Uint8Array(1024 * 1024).fill(0x61)
    const { text, truncated } = decodeTextPreview(bytes)
    expect([text.length, truncated]).toEqual([TEXT_PREVIEW_LIMIT_BYTES, true])
  })

  it.each([
    [
      'a file of exactly the limit is whole',
      new Uint8Array(TEXT_PREVIEW_LIMIT_BYTES).fill(0x62),
      TEXT_PREVIEW_LIMIT_BYTES,
      false,
    ],
    ['invalid bytes become replacement characters', new Uint8Array([0x61, 0xff, 0x62]), 'a\uFFFDb', false],
  ])('%s', (_name, bytes, expected, truncated) => {
    const out = decodeTextPreview(bytes)
    expect(typeof expected === 'number' ? out.text.length : out.text).toBe(expected)
    expect(out.truncated).toBe(truncated)
  })

  it('drops a character cut in half at the limit rather than showing a stray replacement', () => {
    const bytes = new Uint8Array(TEXT_PREVIEW_LIMIT_BYTES + 2).fill(0x61)
    bytes.set([0xe2, 0x82, 0xac], TEXT_PREVIEW_LIMIT_BYTES - 1) // "€" across the limit
    const { text } = decodeTextPreview(bytes)
    expect(text.endsWith('a')).toBe(true)
    expect(text).not.toContain('\uFFFD')
  })
})

describe('PDF pages drawn', () => {
  // 300 pages of 1000 px with 10 px between them, in a view 800 px high.
  const boxes = Array.from({ length: 300 }, (_, i) => ({ top: i * 1010, height: 1000 }))

  it.each([
    ['at the top: the first pages, nearest first', 0, 1, [1, 2]],
    ['in the middle of page 150', 149 * 1010 + 100, 150, [150, 149, 151]],
    ['at the end', 299 * 1010 + 200, 300, [300, 299]],
  ])('%s', (_name, top, current, first) => {
    const w = pageWindow(boxes, top, 800)
    expect(w.current).toBe(current)
    expect(w.render.slice(0, first.length)).toEqual(first)
    expect(w.render.length).toBeLessThanOrEqual(PDF_MAX_LIVE_PAGES)
    // Everything rendered is kept; nothing far away is.
    for (const n of w.render) expect(w.keep.has(n)).toBe(true)
    expect(Math.max(...w.keep) - Math.min(...w.keep)).toBeLessThan(10)
  })

  it('releases pages out of reach, and the farthest beyond the cap', () => {
    expect(pagesToRelease([1, 2, 40, 41], new Set([40, 41, 42]), 41).sort()).toEqual([1, 2])
    const many = Array.from({ length: 12 }, (_, i) => i + 1)
    const released = pagesToRelease(many, new Set(many), 1)
    expect(released.sort((a, b) => a - b)).toEqual([9, 10, 11, 12])
  })

  it.each([
    ['a pixel ratio of 3 is drawn at 2', 1, 3, 2],
    ['no known ratio counts as 1', 1.5, 0, 1.5],
  ])('%s', (_name, fit, ratio, scale) => {
    expect(renderScale(fit, ratio, 595, 842)).toBe(scale)
  })

  it('keeps a huge page under the canvas pixel cap', () => {
    const scale = renderScale(10, 2, 595, 842)
    expect(595 * scale * 842 * scale).toBeLessThanOrEqual(PDF_MAX_CANVAS_PIXELS + 1)
  })
})

describe('media viewer', () => {
  it.each([
    ['a 130 px swipe is thrown off the bottom', 'swipe down', 130, { from: 130, to: 800, duration: 257.6923076923077 }],
    ['a swipe from far down still takes 160 ms', 'swipe down', 700, { from: 700, to: 800, duration: 160 }],
    ['a swipe from the top takes at most 320 ms', 'swipe down', 0, { from: 0, to: 800, duration: 307.6923076923077 }],
    ['Escape drops it 32 px', 'Escape', 0, { from: 0, to: 32, duration: 190 }],
  ] as const)('%s', (_name, reason, dragY, motion) => {
    expect(exitMotion(reason, dragY, 800)).toEqual(motion)
  })

  it.each([
    [
      'a cached picture shows its local copy',
      { kind: 'image', localSrc: 'asset://localhost/a.png' },
      'asset://localhost/a.png',
    ],
    [
      'a video cached as an asset plays from the network',
      { kind: 'video', localSrc: 'asset://localhost/v.mp4' },
      'https://x.test/m',
    ],
    ['a video cached as a blob plays locally', { kind: 'video', localSrc: 'blob:v' }, 'blob:v'],
    ['nothing cached: the remote address', { kind: 'image', localSrc: null }, 'https://x.test/m'],
  ] as const)('%s', (_name, fields, src) => {
    expect(slideSource({ src: 'https://x.test/m', name: 'm', mimeType: '', ...fields })).toBe(src)
  })
})
