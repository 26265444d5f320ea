// The download cache as the screens see it: the local copy of a file when
// there is one, download progress, and hooks that fetch a picture or a video
// through the cache and fall back to its remote address.
import { computed, onScopeDispose, readonly, ref, toValue, watch, type MaybeRefOrGetter } from 'vue'
import {
  getCachedFileSrc,
  getCachedPlaybackUrl,
  holdPlaybackUrl,
  isCacheMode,
  stripUrlQuery,
  type DownloadPriority,
  type DownloadProgress,
  type DownloadRequest,
} from '@/data/downloads'
import { OFFLINE_ERROR_KEY, errorText } from '@/services/errors'
import { isOnline } from '@/services/network'
import { useDownloadViewStore } from '@/stores/downloadView'

function view() {
  const store = useDownloadViewStore()
  store.start()
  return store
}

/** The local source of a cached file, or null. */
export function getLocalSrc(url: string | null | undefined): string | null {
  if (!url) return null
  return view().localSources.get(stripUrlQuery(url)) ?? null
}

/** As `getLocalSrc`, without asset-protocol sources, which media elements cannot seek in. */
export function getLocalPlaybackSrc(url: string | null | undefined): string | null {
  const src = getLocalSrc(url)
  return src && !src.startsWith('asset:') ? src : null
}

/**
 * What a media element plays for `url`: the cached copy when there is one (in
 * the desktop shell an object URL of its bytes, as its player cannot load the
 * asset scheme), else the remote URL. The object URL is held while it is
 * played: a clear of the cache meanwhile does not pull it from under the video,
 * which plays on from it until its URL changes or the element goes.
 */
export function usePlaybackSrc(url: () => string | null | undefined) {
  const resolved = ref<{ url: string; src: string } | null>(null)
  let letGo: (() => void) | null = null
  function settle(next: { url: string; src: string } | null, held = false): void {
    letGo?.()
    letGo = next && held ? holdPlaybackUrl(next.src) : null
    resolved.value = next
  }
  watch(
    () => [url(), getLocalSrc(url())] as const,
    async ([u, local]) => {
      if (!u) return settle(null)
      // The cache let go of the file: what this element already plays stays.
      if (!local) return resolved.value?.url === u ? undefined : settle(null)
      const direct = getLocalPlaybackSrc(u)
      const src = direct ?? (await getCachedPlaybackUrl(u))
      if (url() !== u) return
      if (src) settle({ url: u, src }, direct === null)
      else if (resolved.value?.url !== u) settle(null)
    },
    { immediate: true },
  )
  onScopeDispose(() => settle(null))
  return computed(() => {
    const u = url()
    if (!u) return null
    return resolved.value?.url === u ? resolved.value.src : u
  })
}

/** The progress of a queued or running download, or null. */
export function getDownloadState(url: string | null | undefined): DownloadProgress | null {
  if (!url) return null
  return view().progress.get(stripUrlQuery(url)) ?? null
}

/** The rounded percentage (at most 100) while the total size is known, else null. */
export function getDownloadPercent(url: string | null | undefined): number | null {
  const p = getDownloadState(url)
  if (!p || !(p.contentLength > 0)) return null
  return Math.min(100, Math.round((p.bytes / p.contentLength) * 100))
}

export function isDownloadPending(url: string | null | undefined): boolean {
  const status = getDownloadState(url)?.status
  return status === 'queued' || status === 'downloading'
}

export interface CachedMediaOptions extends Omit<DownloadRequest, 'priority'> {
  /** Default "high": the user is looking at it. */
  priority?: DownloadPriority
  /** Default true. */
  enabled?: MaybeRefOrGetter<boolean>
  /** Ask nothing by itself; only `refresh` requests the file. */
  lazy?: boolean
  /** What is known of the current URL's file (name, type, announced size), read at each request. */
  meta?: () => Omit<DownloadRequest, 'priority'>
}

export function useCachedMedia(url: () => string | null | undefined, options: CachedMediaOptions = {}) {
  const { priority = 'high', enabled = true, lazy = false, meta, ...downloadRequest } = options
  const fetched = ref<{ url: string; src: string } | null>(null)
  const loading = ref(false)
  const error = ref<string | null>(null)
  // A request for this URL ended without a local file: show the remote one.
  const gaveUp = ref(false)
  let generation = 0

  const localSrc = computed(() => {
    const u = url()
    if (!u) return null
    return getLocalSrc(u) ?? (fetched.value?.url === u ? fetched.value.src : null)
  })
  const cached = computed(() => localSrc.value !== null)
  const src = computed(() => {
    const u = url()
    if (!u) return null
    if (localSrc.value) return localSrc.value
    // In the installed app wait for the local copy rather than fetching twice.
    return isCacheMode() && !gaveUp.value ? null : u
  })

  async function request(): Promise<void> {
    const u = url()
    const mine = ++generation
    error.value = null
    if (!u) {
      loading.value = false
      return
    }
    loading.value = true
    gaveUp.value = false
    try {
      const found = await getCachedFileSrc(u, { ...downloadRequest, ...meta?.(), priority })
      if (mine !== generation) return
      if (found) {
        fetched.value = { url: u, src: found }
      } else {
        gaveUp.value = true
        if (!isOnline()) error.value = OFFLINE_ERROR_KEY
      }
    } catch (e) {
      if (mine !== generation) return
      gaveUp.value = true
      error.value = isOnline() ? errorText(e) || String(e) : OFFLINE_ERROR_KEY
    } finally {
      if (mine === generation) loading.value = false
    }
  }

  watch(
    () => [url(), toValue(enabled)] as const,
    ([u, on]) => {
      generation += 1
      fetched.value = null
      loading.value = false
      error.value = null
      gaveUp.value = !on || lazy
      if (!u || !on || lazy || getLocalSrc(u)) return
      void request()
    },
    { immediate: true },
  )

  return {
    src,
    localSrc,
    cached,
    loading: readonly(loading),
    error: readonly(error),
    refresh: request,
  }
}

/** What a thumbnail is cached as: the pictures the clients make of files are JPEGs. */
export const THUMBNAIL_FILE = { kind: 'thumbnail', name: 'thumbnail.jpg', mimeType: 'image/jpeg' } as const

/** A file as a message or card gives it, for its small picture. */
export interface PictureFile {
  url?: string | null
  name?: string | null
  mimeType?: string | null
  size?: number | null
  thumbnailUrl?: string | null
}

/**
 * The small picture of a file and what the cache is told of it: its thumbnail,
 * else for a picture the picture itself under its own name, type and size.
 */
export function thumbnailOf(file: PictureFile): { url: string; meta: Omit<DownloadRequest, 'priority'> } | null {
  if (file.thumbnailUrl) return { url: file.thumbnailUrl, meta: THUMBNAIL_FILE }
  if (!file.url || !file.mimeType?.startsWith('image/')) return null
  const meta = { kind: 'image' as const, name: file.name || 'file', mimeType: file.mimeType }
  return { url: file.url, meta: file.size ? { ...meta, size: file.size } : meta }
}

/**
 * A picture's thumbnail through the cache at low priority, hidden after a load
 * error until the URL changes. `meta` tells the cache what the file is.
 */
export function useThumbnail(url: () => string | null | undefined, meta?: () => Omit<DownloadRequest, 'priority'>) {
  const media = useCachedMedia(url, { ...THUMBNAIL_FILE, priority: 'low', meta })
  const failed = ref(false)
  watch(url, () => {
    failed.value = false
  })
  const show = computed(() => media.src.value !== null && !failed.value)
  function onError(): void {
    failed.value = true
  }
  return { src: media.src, show, onError }
}
