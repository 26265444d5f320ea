import { createHash } from 'node:crypto'
import { describe, expect, it } from 'vitest'
import { cacheFileName, isFileNameOfKey, stripUrlQuery } from '@/data/downloads/keys'
import { sanitizeFileName } from '@/data/downloads/saving'

const sha256 = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex')

describe('cacheFileName', () => {
  const abc = sha256('abc')
  it.each([
    ['abc', '', '', `${abc}.bin`],
    ['abc', 'photo.JPG', 'image/png', `${abc}.JPG`],
    ['abc', 'photo', 'image/jpeg', `${abc}.jpg`],
    ['abc', 'photo', 'application/octet-stream', `${abc}.bin`],
    ['abc', 'report.tar.gz', '', `${abc}.gz`],
    // Extensions from the sender never carry separators or odd characters.
    ['abc', 'x./../../evil', 'image/png', `${abc}.png`],
    ['abc', 'a.b\\c', '', `${abc}.bin`],
    ['abc', 'trailing.', '', `${abc}.bin`],
    ['abc', 'long.abcdefghijklmnop', '', `${abc}.bin`],
    ['abc', 'spaced.p g', '', `${abc}.bin`],
    ['日本語のファイル名😀', '', '', `${sha256('日本語のファイル名😀')}.bin`],
  ])('key %s, name %j, type %j -> %s', async (key, name, mime, expected) => {
    expect(await cacheFileName(key, name, mime)).toBe(expected)
  })

  it('gives URLs that differ only in their query one key and one name', async () => {
    const a = stripUrlQuery('https://m.example/f.png?sig=1&x=2')
    const b = stripUrlQuery('https://m.example/f.png?sig=9')
    expect(a).toBe('https://m.example/f.png')
    expect(await cacheFileName(a, 'f.png', '')).toBe(await cacheFileName(b, 'f.png', ''))
  })

  it('gives URLs that collided under the old 31-multiplier names names of their own', async () => {
    // "Aa" and "BB" hash alike under h = h * 31 + c for every seed, and have one length.
    const [a, b] = ['https://m.example/f/Aa', 'https://m.example/f/BB']
    expect(await cacheFileName(a, '', '')).not.toBe(await cacheFileName(b, '', ''))
    expect(await isFileNameOfKey(await cacheFileName(a, 'x.png', ''), a)).toBe(true)
    expect(await isFileNameOfKey(await cacheFileName(b, 'x.png', ''), a)).toBe(false)
    expect(await isFileNameOfKey('22ci-2nhyrh-3.png', 'abc')).toBe(false)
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
    // Bidirectional controls that would show "photo\u202Egpj.exe" as "photoexe.jpg" are taken off.
    ['photo\u202Egpj.exe', 'image/jpeg', 'photogpj.exe'],
    ['\u2066a\u200E\u200Fb\u202A\u202B\u202C\u202D\u2067\u2068\u2069.txt', '', 'ab.txt'],
  ])('%j -> %j', (name, mime, expected) => {
    expect(sanitizeFileName(name, mime)).toBe(expected)
  })
})
