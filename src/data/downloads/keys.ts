// How downloaded files are keyed and named on disk: the key of a file is its URL
// without the query, and its file name is the SHA-256 of that key, so two URLs
// that differ only in a signature share one file and no two keys share a name
// (files come from teammates, who could otherwise make one replace another).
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

/** The lower-case hex SHA-256 of a key's UTF-8 text: the name of its file without the extension. */
export async function cacheFileBase(key: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(key))
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('')
}

/** The cache file name of a key: its SHA-256 and an extension. */
export async function cacheFileName(key: string, name: string, mimeType: string): Promise<string> {
  const ext = fileExtension(name, { leadingDot: true }) ?? extensionForMime(mimeType) ?? '.bin'
  return (await cacheFileBase(key)) + ext
}

const HASHED_NAME = /^[0-9a-f]{64}\.[A-Za-z0-9]{1,15}$/

/** Whether a file name has the form of a current cache name (files of older versions do not). */
export function isHashedFileName(fileName: string): boolean {
  return HASHED_NAME.test(fileName)
}

/** Whether a file of this name can hold the key's file: anything else is another URL's, or of an older scheme. */
export async function isFileNameOfKey(fileName: string, key: string): Promise<boolean> {
  return isHashedFileName(fileName) && fileName.startsWith(`${await cacheFileBase(key)}.`)
}
