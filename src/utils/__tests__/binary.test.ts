import { describe, expect, it, vi } from 'vitest'
import {
  base64ToBlob,
  bytesToBase64,
  dataUrlToBlob,
  readNativeFile,
  toDataUrl,
  type NativeFileAccess,
} from '@/utils/binary'

describe('binary helpers', () => {
  it('encodes base64 across slice boundaries', async () => {
    const bytes = Uint8Array.from({ length: 70000 }, (_, i) => (i * 7) % 256)
    const text = bytesToBase64(bytes)
    expect(text).toBe(Buffer.from(bytes).toString('base64'))
    // Compared as one buffer: an element-by-element deep equal of 70000 bytes takes most of a second.
    expect(Buffer.from(await base64ToBlob(text).arrayBuffer()).equals(Buffer.from(bytes))).toBe(true)
  })

  it.each([
    ['', 'image/jpeg', undefined],
    ['HTTPS://x.example/a.png', 'image/png', 'HTTPS://x.example/a.png'],
    ['Data:image/png;base64,AAAA', 'image/png', 'Data:image/png;base64,AAAA'],
    ['iVBORw0K', 'image/png', 'data:image/png;base64,iVBORw0K'],
    ['AAAA', undefined, 'data:image/jpeg;base64,AAAA'],
  ])('toDataUrl(%j, %j)', (text, mime, expected) => {
    expect(toDataUrl(text, mime)).toBe(expected)
  })

  it.each([
    ['data:image/png;base64,aGk=', 'image/png', 'hi'],
    ['data:;base64,aGk=', 'application/octet-stream', 'hi'],
  ])('dataUrlToBlob(%j)', async (url, type, text) => {
    const blob = dataUrlToBlob(url)
    expect(blob.type).toBe(type)
    expect(await blob.text()).toBe(text)
  })

  it('refuses a data URL with two commas', () => {
    expect(() => dataUrlToBlob('data:text/plain;base64,a,b')).toThrow('Invalid data URL')
  })
})

describe('readNativeFile', () => {
  const access = (data: unknown, fail = false): NativeFileAccess => ({
    convertFileSrc: (p) => `http://localhost/_capacitor_file_${p}`,
    readFile: () => (fail ? Promise.reject(new Error('denied')) : Promise.resolve({ data: data as string })),
  })

  it('takes the web view fetch and types an untyped blob', async () => {
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(new Blob(['abc'])))
    const blob = await readNativeFile('/p/a.m4a', 'audio/mp4', access('x'))
    expect(blob.type).toBe('audio/mp4')
    expect(await blob.text()).toBe('abc')
  })

  it.each([
    ['a thrown fetch', () => Promise.reject(new TypeError('x')), 'aGk=', false, 'hi'],
    ['a failed answer', () => Promise.resolve(new Response('', { status: 404 })), 'aGk=', false, 'hi'],
    [
      'an unreadable file',
      () => Promise.reject(new TypeError('x')),
      'aGk=',
      true,
      'could not read native file at /p/a',
    ],
    ['non-text data', () => Promise.reject(new TypeError('x')), new Blob([]), false, 'unexpected file data type'],
  ])('falls back to the file-system plugin after %s', async (_n, fetchImpl, data, fail, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(globalThis, 'fetch').mockImplementation(fetchImpl as typeof fetch)
    const read = readNativeFile('/p/a', 'text/plain', access(data, fail))
    if (expected === 'hi') expect(await (await read).text()).toBe('hi')
    else await expect(read).rejects.toThrow(expected)
  })
})
