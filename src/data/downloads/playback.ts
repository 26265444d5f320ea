// Cached media for the web view's player. The desktop shell serves cached files
// under its asset scheme, which WebKitGTK's media player cannot load; there a
// file's bytes are read over the ipc route and played from an object URL, which
// the player loads and seeks in like any in-memory resource. A few recent ones
// are kept, so replaying or seeking does not read the file again. A player holds
// the URL it plays: one the cache lets go of meanwhile (a clear, an eviction)
// is revoked only once nothing holds it.
import { getFileStore, isCacheMode, lookupCachedFile, onCachedFileChange } from '@/data/downloads/cacheIndex'
import { stripUrlQuery } from '@/data/downloads/keys'

export const PLAYBACK_URLS_KEPT = 8

const kept = new Map<string, string>()
const reading = new Map<string, Promise<string | null>>()
/** Object URL -> how many players hold it. */
const held = new Map<string, number>()
/** Held URLs the cache let go of, revoked when the last holder lets go. */
const retired = new Set<string>()
let watching = false

function revoke(objectUrl: string): void {
  if ((held.get(objectUrl) ?? 0) > 0) retired.add(objectUrl)
  else URL.revokeObjectURL(objectUrl)
}

function release(key: string): void {
  const objectUrl = kept.get(key)
  if (objectUrl === undefined) return
  kept.delete(key)
  revoke(objectUrl)
}

/** A player uses `src` until the returned function is called; meanwhile it is never revoked. */
export function holdPlaybackUrl(src: string): () => void {
  held.set(src, (held.get(src) ?? 0) + 1)
  let done = false
  return () => {
    if (done) return
    done = true
    const left = (held.get(src) ?? 1) - 1
    if (left > 0) {
      held.set(src, left)
      return
    }
    held.delete(src)
    if (retired.delete(src)) URL.revokeObjectURL(src)
  }
}

// Once for the page: a cleared cache (url null) and a file that left it release their URLs.
function watchCache(): void {
  if (watching) return
  watching = true
  onCachedFileChange(({ url, localSrc }) => {
    if (url === null) for (const key of [...kept.keys()]) release(key)
    else if (localSrc === null) release(stripUrlQuery(url))
  })
}

function keep(key: string, objectUrl: string): void {
  kept.delete(key)
  kept.set(key, objectUrl)
  while (kept.size > PLAYBACK_URLS_KEPT) release(kept.keys().next().value!)
}

async function readIntoObjectUrl(key: string): Promise<string | null> {
  const entry = await lookupCachedFile(key)
  if (!entry) return null
  if (!entry.localSrc.startsWith('asset:')) return entry.localSrc
  const store = await getFileStore()
  if (!store) return null
  let bytes: Uint8Array
  try {
    bytes = await store.readBytes(entry.path)
  } catch (e) {
    console.warn('[downloads] cached file unreadable for playback', e)
    return null
  }
  const objectUrl = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: entry.mimeType }))
  watchCache()
  keep(key, objectUrl)
  return objectUrl
}

/**
 * A source the media player can load and seek in for the cached copy of `url`,
 * or null when there is no cached copy (the caller then plays the remote URL).
 */
export async function getCachedPlaybackUrl(url: string): Promise<string | null> {
  if (!url || !isCacheMode()) return null
  const key = stripUrlQuery(url)
  const objectUrl = kept.get(key)
  if (objectUrl !== undefined) {
    keep(key, objectUrl)
    return objectUrl
  }
  let pending = reading.get(key)
  if (!pending) {
    pending = readIntoObjectUrl(key).finally(() => reading.delete(key))
    reading.set(key, pending)
  }
  return pending
}
