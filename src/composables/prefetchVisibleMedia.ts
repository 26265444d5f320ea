// In the installed apps, the files of the messages on screen start downloading
// shortly after the view comes to rest: thumbnails and voice notes always,
// pictures and videos as the auto-download settings allow.
import { onBeforeUnmount, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { getLocalSrc } from '@/composables/cachedMedia'
import { autoDownloadFile, isDownloadActive, prefetchFiles, type DownloadRequest } from '@/data/downloads'
import { isInstalledApp } from '@/services/platform'
import type { Message } from '@/types/message'
import { getMessageAttachments } from '@/utils/timeline/files'
import { voiceFileRequest } from '@/utils/voice'

export const PREFETCH_DELAY_MS = 200
export const PREFETCH_MEMORY = 2000

export function usePrefetchVisibleMedia(visible: MaybeRefOrGetter<readonly Message[]>) {
  // Insertion-ordered, so the oldest offer is forgotten first.
  const offered = new Set<string>()
  let timer: ReturnType<typeof setTimeout> | null = null

  function remember(url: string): boolean {
    if (offered.has(url) || getLocalSrc(url) || isDownloadActive(url)) return false
    offered.add(url)
    if (offered.size > PREFETCH_MEMORY) offered.delete(offered.values().next().value!)
    return true
  }

  function run(): void {
    timer = null
    const requests: ({ url: string } & DownloadRequest)[] = []
    for (const m of toValue(visible)) {
      for (const a of getMessageAttachments(m)) {
        if (a.thumbnail_url && remember(a.thumbnail_url))
          requests.push({
            url: a.thumbnail_url,
            kind: 'thumbnail',
            mimeType: 'image/jpeg',
            name: 'thumbnail.jpg',
            messageId: m.id,
          })
        if (a.url && a.mime_type && remember(a.url))
          void autoDownloadFile(
            a.url,
            a.name || 'file',
            a.mime_type,
            a.size ?? null,
            m.id,
            a.thumbnail_url ?? undefined,
          )
      }
      if (m.voice_url && remember(m.voice_url))
        requests.push({ url: m.voice_url, messageId: m.id, ...voiceFileRequest(m.voice_url, m.voice_duration) })
    }
    if (requests.length) void prefetchFiles(requests)
  }

  if (isInstalledApp()) {
    watch(
      () =>
        toValue(visible)
          .map((m) => m.id)
          .join('\n'),
      () => {
        if (timer) clearTimeout(timer)
        timer = setTimeout(run, PREFETCH_DELAY_MS)
      },
      { immediate: true },
    )
  }
  onBeforeUnmount(() => {
    if (timer) clearTimeout(timer)
  })
}
