// A reactive mirror of the download cache for the screens: which files have a
// local copy (by URL without query) and which are being fetched, kept current
// from the cache's change and progress events once something first asks.
import { defineStore } from 'pinia'
import { reactive } from 'vue'
import {
  listActiveDownloads,
  listCachedFileSources,
  onCachedFileChange,
  onDownloadProgress,
  stripUrlQuery,
  type DownloadProgress,
} from '@/data/downloads'

export const useDownloadViewStore = defineStore('downloadView', () => {
  const localSources = reactive(new Map<string, string>())
  const progress = reactive(new Map<string, DownloadProgress>())
  let unsubscribe: (() => void)[] | null = null

  function start(): void {
    if (unsubscribe) return
    for (const { url, localSrc } of listCachedFileSources()) localSources.set(stripUrlQuery(url), localSrc)
    for (const p of listActiveDownloads()) progress.set(p.url, { ...p })
    unsubscribe = [
      onCachedFileChange(({ url, localSrc }) => {
        if (url === null) {
          localSources.clear()
          return
        }
        const key = stripUrlQuery(url)
        if (localSrc) localSources.set(key, localSrc)
        else localSources.delete(key)
      }),
      onDownloadProgress((p) => {
        if (p.status === 'queued' || p.status === 'downloading') progress.set(p.url, { ...p })
        else progress.delete(p.url)
      }),
    ]
  }

  function stop(): void {
    for (const off of unsubscribe ?? []) off()
    unsubscribe = null
    localSources.clear()
    progress.clear()
  }

  return { localSources, progress, start, stop }
})
