// Opening a channel's file where it is listed: pictures and videos in the media
// viewer over the gallery they are shown in, other files in the file preview.
// The item on screen is fetched first and its neighbours are fetched ahead.
import { computed, reactive, ref, shallowRef } from 'vue'
import type { PreviewController } from '@/utils/mediaViewer'
import { prefetchFiles, type DownloadRequest } from '@/data/downloads'
import type { FileListEntry } from '@/types/files'
import { isImageMime, isMediaMime, isVideoMime } from '@/utils/timeline/files'
import {
  fileRequest,
  neighbourRequests,
  toViewerItem,
  type MediaItem,
  type PreviewFile,
} from './conversation/mediaPreview'

/** How many places on each side of the shown item are fetched ahead. */
export const MEDIA_VIEWER_PREFETCH_RADIUS = 2

export function toMediaItem(f: FileListEntry): MediaItem {
  return {
    kind: isVideoMime(f.file_mime_type) ? 'video' : 'image',
    url: f.file_url,
    poster: f.file_thumbnail_url ?? null,
    blurHash: null,
    caption: '',
    name: f.file_name,
    mimeType: f.file_mime_type,
    size: f.file_size || null,
    pending: false,
    localSrc: null,
  }
}

/** What opening the item at `index` fetches: it first, then its neighbours (videos by their thumbnails). */
export function viewerRequests(
  items: readonly MediaItem[],
  index: number,
  scope?: string,
): ({ url: string } & DownloadRequest)[] {
  const shown = items[index]
  if (!shown) return []
  const ahead = neighbourRequests(items, index, MEDIA_VIEWER_PREFETCH_RADIUS).map((r) =>
    r.kind === 'thumbnail' ? { ...r, name: 'thumbnail.jpg', mimeType: 'image/jpeg' } : r,
  )
  const all: ({ url: string } & DownloadRequest)[] = [
    { url: shown.url, ...fileRequest(shown), priority: 'high' },
    ...ahead,
  ]
  return scope ? all.map((r) => ({ ...r, scope })) : all
}

/**
 * The viewers over a list of channel files. `gallery` gives the files the viewer
 * pages through (their pictures and videos are taken); `scope` groups the fetches
 * so that leaving the channel can cancel them.
 */
export function useFileViewers(gallery: () => readonly FileListEntry[], scope: () => string = () => '') {
  const viewerItems = shallowRef<MediaItem[]>([])
  const viewerIndex = ref(-1)
  const previewFile = shallowRef<PreviewFile | null>(null)
  const previewing = computed(() => viewerIndex.value >= 0 || previewFile.value !== null)

  function showMediaAt(index: number): void {
    if (index < 0 || index >= viewerItems.value.length) return
    viewerIndex.value = index
    void prefetchFiles(viewerRequests(viewerItems.value, index, scope() || undefined)).catch(() => undefined)
  }

  function openMedia(entry: FileListEntry): void {
    const all = gallery().filter((f) => isMediaMime(f.file_mime_type))
    const at = all.findIndex((f) => f.id === entry.id)
    viewerItems.value = at < 0 ? [toMediaItem(entry)] : all.map(toMediaItem)
    showMediaAt(Math.max(at, 0))
  }

  function openFile(entry: FileListEntry): void {
    if (isImageMime(entry.file_mime_type) || isVideoMime(entry.file_mime_type)) return openMedia(entry)
    previewFile.value = {
      url: entry.file_url,
      name: entry.file_name,
      mime_type: entry.file_mime_type,
      size: entry.file_size,
    }
  }

  function closeViewers(): void {
    viewerItems.value = []
    viewerIndex.value = -1
    previewFile.value = null
  }

  /** What the viewer layer shows, in the shape it takes. */
  const controller: PreviewController = reactive({
    mediaItems: computed(() => viewerItems.value.map(toViewerItem)),
    mediaIndex: viewerIndex,
    mediaAlt: '',
    previewFile,
    setMediaIndex: showMediaAt,
    closeMedia: closeViewers,
    closeFilePreview: closeViewers,
  })

  return {
    viewerItems,
    viewerIndex,
    previewFile,
    previewing,
    showMediaAt,
    openMedia,
    openFile,
    closeViewers,
    controller,
  }
}
