import { describe, expect, it } from 'vitest'
import { cacheFileName, hashString, stripUrlQuery } from '@/data/downloads/keys'
import { sanitizeFileName } from '@/data/downloads/saving'

/** The hash with exact integer arithmetic, wrapped to signed 32 bits at every step. */
function referenceHash(text: string, seed: number): number {
  let h = BigInt(seed)
  for (const unit of Array.from({ length: text.length }, (_, i) => text.charCodeAt(i))) {
    h = BigInt.asIntN(32, h * 31n + BigInt(unit))
  }
  return Number(h < 0n ? -h : h)
}

describe('hashString', () => {
  it.each([
    ['abc', 0, 96354],
    ['', -2147483648, 2147483648],
  ])('%j with seed %i gives %i', (text, seed, hash) => {
    expect(hashString(text, seed)).toBe(hash)
  })

  it.each([
    ['https://media.example/teams/t1/files/very-long-name-that-overflows.png', 0],
    ['https://media.example/teams/t1/files/very-long-name-that-overflows.png', 5381],
    ['日本語のファイル名😀', 5381],
  ])('wraps to signed 32 bits like exact arithmetic: %s', (text, seed) => {
    expect(hashString(text, seed)).toBe(referenceHash(text, seed))
  })
})

describe('cacheFileName', () => {
  it.each([
    ['abc', '', '', '22ci-2nhyrh-3.bin'],
    ['abc', 'photo.JPG', 'image/png', '22ci-2nhyrh-3.JPG'],
    ['abc', 'photo', 'image/jpeg', '22ci-2nhyrh-3.jpg'],
    ['abc', 'photo', 'application/octet-stream', '22ci-2nhyrh-3.bin'],
    ['abc', 'report.tar.gz', '', '22ci-2nhyrh-3.gz'],
    // Extensions from the sender never carry separators or odd characters.
    ['abc', 'x./../../evil', 'image/png', '22ci-2nhyrh-3.png'],
    ['abc', 'a.b\\c', '', '22ci-2nhyrh-3.bin'],
    ['abc', 'trailing.', '', '22ci-2nhyrh-3.bin'],
    ['abc', 'long.abcdefghijklmnop', '', '22ci-2nhyrh-3.bin'],
    ['abc', 'spaced.p g', '', '22ci-2nhyrh-3.bin'],
  ])('key %s, name %j, type %j -> %s', (key, name, mime, expected) => {
    expect(cacheFileName(key, name, mime)).toBe(expected)
  })

  it('gives URLs that differ only in their query one key and one name', () => {
    const a = stripUrlQuery('https://m.example/f.png?sig=1&x=2')
    const b = stripUrlQuery('https://m.example/f.png?sig=9')
    expect(a).toBe('https://m.example/f.png')
    expect(cacheFileName(a, 'f.png', '')).toBe(cacheFileName(b, 'f.png', ''))
  })
})

describe('sanitizeFileName', () => {
  it.each([
    ['../q3:report?.pdf', 'application/pdf', 'q3_report_.pdf'],
    ['C:\\Users\\me\\notes.txt', 'text/plain', 'notes.txt'],
    ['. . .', 'application/pdf', 'file.pdf'],
    ['...', 'application/x-unknown', 'file.bin'],
    ['..', 'image/png', 'file.png'],
    [' .hidden', 'text/plain', 'hidden'],
    ['.. .env', 'text/plain', 'env'],
    ['a\u0000b\u001fc#d|e', '', 'a_b_c_d_e'],
    ['x'.repeat(130), '', 'x'.repeat(120)],
    ['x'.repeat(119) + '😀😀', '', 'x'.repeat(119)],
  ])('%j -> %j', (name, mime, expected) => {
    expect(sanitizeFileName(name, mime)).toBe(expected)
  })
})
