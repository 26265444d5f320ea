// The controller of the media viewer over a conversation: the gallery is every
// picture and video of the loaded messages, the one shown is fetched first and
// its neighbours are fetched ahead; other files open in the file preview.
import { computed, ref, shallowRef } from 'vue'
import { getLocalSrc, useCachedMedia } from '@/composables/cachedMedia'
import { prefetchFiles, stripUrlQuery, type DownloadRequest } from '@/data/downloads'
import type { Attachment, Message } from '@/types/message'
import { getMessageAttachments, isImageMime, isVideoMime, type FileDescriptor } from '@/utils/timeline/files'
import type { MediaViewerItem } from '@/utils/mediaViewer'

export const MEDIA_PREFETCH_NEIGHBOURS = 2

export interface MediaItem {
  kind: 'image' | 'video'
  url: string
  poster: string | null
  blurHash: string | null
  caption: string
  name: string
  mimeType: string
  /** Bytes, as announced; null when not known. */
  size: number | null
  pending: boolean
  /** The copy in the download cache, when there is one. */
  localSrc: string | null
}

export interface PreviewFile {
  url: string
  name: string
  mime_type?: string | null
  size?: number | null
}

function toItem(m: Message, a: Attachment): MediaItem | null {
  const kind = isImageMime(a.mime_type) ? 'image' : isVideoMime(a.mime_type) ? 'video' : null
  if (!kind || !a.url) return null
  return {
    kind,
    url: a.url,
    poster: a.thumbnail_url ?? null,
    blurHash: a.blur_hash ?? null,
    caption: m.content ?? '',
    name: a.name,
    mimeType: a.mime_type,
    size: a.size || null,
    pending: m.id.startsWith('local-'),
    localSrc: null,
  }
}

/** What the viewer shows of an item: captions belong to pictures only. */
export function toViewerItem(item: MediaItem): MediaViewerItem {
  return {
    kind: item.kind,
    src: item.url,
    localSrc: getLocalSrc(item.url),
    posterSrc: item.poster,
    blurHash: item.blurHash,
    name: item.name,
    mimeType: item.mimeType,
    size: item.size,
    caption: item.kind === 'image' ? item.caption : null,
  }
}

/** Every picture and video of the messages, in order. */
export function buildGallery(messages: readonly Message[]): MediaItem[] {
  const out: MediaItem[] = []
  for (const m of messages)
    for (const a of getMessageAttachments(m)) {
      const item = toItem(m, a)
      if (item) out.push(item)
    }
  return out
}

/** What the cache is told of an item's file: its kind, name, type and announced size. */
export function fileRequest(item: MediaItem): DownloadRequest {
  return { kind: item.kind, mimeType: item.mimeType, name: item.name, size: item.size ?? undefined }
}

/** The neighbours to fetch ahead: the nearest with high priority, the next with low. */
export function neighbourRequests(
  items: readonly MediaItem[],
  index: number,
  radius = MEDIA_PREFETCH_NEIGHBOURS,
): ({ url: string } & DownloadRequest)[] {
  const out: ({ url: string } & DownloadRequest)[] = []
  for (let d = 1; d <= radius; d++) {
    const priority = d === 1 ? 'high' : 'low'
    for (const i of [index - d, index + d]) {
      const item = items[i]
      if (!item || item.pending) continue
      if (item.kind === 'image') out.push({ url: item.url, ...fileRequest(item), priority })
      else if (item.poster) out.push({ url: item.poster, kind: 'thumbnail', mimeType: 'image/jpeg', priority })
    }
  }
  return out
}

export function useMediaPreview(messages: () => readonly Message[]) {
  const gallery = shallowRef<MediaItem[]>([])
  const mediaIndex = ref(-1)
  const previewFile = shallowRef<PreviewFile | null>(null)

  const current = computed(() => gallery.value[mediaIndex.value] ?? null)
  // The item on screen is fetched with high priority, cached as what it is and
  // stopped at the size its message announces.
  const shown = () => {
    const item = current.value
    return item && !item.pending ? item.url : null
  }
  useCachedMedia(shown, { priority: 'high', meta: () => (current.value ? fileRequest(current.value) : {}) })

  const mediaItems = computed<MediaViewerItem[]>(() => gallery.value.map(toViewerItem))
  const mediaAlt = computed(() => current.value?.caption || current.value?.name || '')

  function open(url: string, fallback: MediaItem): void {
    const all = buildGallery(messages())
    const key = stripUrlQuery(url)
    const index = all.findIndex((item) => stripUrlQuery(item.url) === key)
    if (index < 0) {
      gallery.value = [fallback]
      setMediaIndex(0)
    } else {
      gallery.value = all
      setMediaIndex(index)
    }
  }

  function onShowImage(url: string): void {
    open(url, { ...blank(url), kind: 'image' })
  }

  function onShowVideo({ url, poster }: { url: string; poster?: string | null }): void {
    open(url, { ...blank(url), kind: 'video', poster: poster ?? null })
  }

  function setMediaIndex(index: number): void {
    if (index < 0 || index >= gallery.value.length) return
    mediaIndex.value = index
    const ahead = neighbourRequests(gallery.value, index)
    if (ahead.length) void prefetchFiles(ahead)
  }

  function closeMedia(): void {
    mediaIndex.value = -1
    gallery.value = []
  }

  /** Files come from the timeline as descriptors ({mimeType}) and from lists as records ({mime_type}). */
  function onOpenFile(file: PreviewFile | FileDescriptor): void {
    const mime = 'mimeType' in file ? file.mimeType : (file.mime_type ?? null)
    if (isImageMime(mime)) return onShowImage(file.url)
    if (isVideoMime(mime)) return onShowVideo({ url: file.url })
    previewFile.value = { url: file.url, name: file.name, mime_type: mime, size: file.size ?? null }
  }

  function closeFilePreview(): void {
    previewFile.value = null
  }

  function closeAll(): void {
    closeMedia()
    closeFilePreview()
  }

  return {
    previewFile,
    mediaItems,
    mediaIndex,
    mediaAlt,
    onShowImage,
    onShowVideo,
    setMediaIndex,
    closeMedia,
    onOpenFile,
    closeFilePreview,
    closeAll,
  }
}

function blank(url: string): MediaItem {
  return {
    kind: 'image',
    url,
    poster: null,
    blurHash: null,
    caption: '',
    name: '',
    mimeType: '',
    size: null,
    pending: false,
    localSrc: null,
  }
}
