// Whether a shown file is busy (downloading, being saved or installed) and how
// far its download is, for the progress bars of the media blocks.
import { computed, toValue, type MaybeRefOrGetter } from 'vue'
import { getDownloadPercent, getLocalSrc, isDownloadPending } from '@/composables/cachedMedia'
import { isApkInstallInProgress, isSaveInProgress } from '@/composables/fileActions'

export function useFileState(url: MaybeRefOrGetter<string | null | undefined>) {
  const downloading = computed(() => isDownloadPending(toValue(url)))
  const busy = computed(() => {
    const u = toValue(url)
    return downloading.value || isSaveInProgress(u) || isApkInstallInProgress(u)
  })
  const percent = computed(() => getDownloadPercent(toValue(url)))
  const cached = computed(() => getLocalSrc(toValue(url)) !== null)
  return { busy, downloading, percent, cached }
}
