// How downloaded files are keyed and named on disk. Pure functions: the key of a
// file is its URL without the query, and its file name is derived from that key
// alone, so two URLs that differ only in a signature share one file.
import { fileExtension } from '@/utils/fileNames'

export type CachedFileKind = 'image' | 'video' | 'thumbnail' | 'voice' | 'file'

const CACHED_FILE_KINDS: ReadonlySet<string> = new Set(['image', 'video', 'thumbnail', 'voice', 'file'])

export function isCachedFileKind(value: unknown): value is CachedFileKind {
  return typeof value === 'string' && CACHED_FILE_KINDS.has(value)
}

/** The URL up to, not including, its first "?". */
export function stripUrlQuery(url: string): string {
  const q = url.indexOf('?')
  return q < 0 ? url : url.slice(0, q)
}

/** A 31-multiplier string hash over UTF-16 code units, wrapped to signed 32 bits; the absolute value. */
export function hashString(text: string, seed: number): number {
  let h = seed | 0
  for (let i = 0; i < text.length; i++) {
    h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0
  }
  // Math.abs of -2^31 is 2^31, which is what the name scheme expects.
  return Math.abs(h)
}

/** "image", "video", "voice" or "file" from a mime type. */
export function fileKindForMime(mimeType: string): CachedFileKind {
  if (mimeType.startsWith('image/')) return 'image'
  if (mimeType.startsWith('video/')) return 'video'
  if (mimeType.startsWith('audio/')) return 'voice'
  return 'file'
}

// The first test the mime text contains decides.
const MIME_EXTENSIONS: readonly (readonly [readonly string[], string])[] = [
  [['image/png'], '.png'],
  [['image/jpeg', 'image/jpg'], '.jpg'],
  [['image/gif'], '.gif'],
  [['image/webp'], '.webp'],
  [['video/mp4'], '.mp4'],
  [['video/webm'], '.webm'],
  [['pdf'], '.pdf'],
]

/** The extension for a mime type, or null when none is known. */
export function extensionForMime(mimeType: string): string | null {
  for (const [needles, ext] of MIME_EXTENSIONS) {
    if (needles.some((n) => mimeType.includes(n))) return ext
  }
  return null
}

/** The cache file name of a key: two base-36 hashes, the key length in base 36, and an extension. */
export function cacheFileName(key: string, name: string, mimeType: string): string {
  const base = `${hashString(key, 0).toString(36)}-${hashString(key, 5381).toString(36)}-${key.length.toString(36)}`
  const ext = fileExtension(name, { leadingDot: true }) ?? extensionForMime(mimeType) ?? '.bin'
  return base + ext
}
