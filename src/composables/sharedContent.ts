// The state of a conversation's shared content: the media, files and links tabs,
// each paged backwards by message sequence number. Media and files share one file
// list, shown from the local file cache first; links come from the links request.
import { computed, ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { getChannelLinks } from '@/api/channels'
import { getChannelFiles } from '@/api/files'
import { readCachedFileList, replaceCachedFileRange } from '@/data/cache/fileList'
import { OFFLINE_ERROR_KEY, errorText, isNetworkError } from '@/services/errors'
import type { FileListEntry, LinkListEntry } from '@/types/files'
import { isMediaMime } from '@/utils/timeline/files'
import { useFileViewers } from './fileViewers'

export const SHARED_PAGE_SIZE = 30
export type SharedTab = 'media' | 'files' | 'links'

const listOf = (tab: SharedTab) => (tab === 'links' ? 'links' : 'files')

export const isMediaEntry = (f: FileListEntry) => isMediaMime(f.file_mime_type)

/** The seq of the list's last entry: where the next page starts; none for an empty list. */
export function pageCursor(list: readonly { seq: number }[]): number | undefined {
  const seq = list[list.length - 1]?.seq
  return typeof seq === 'number' && Number.isFinite(seq) ? seq : undefined
}

export function useSharedContent(teamId: MaybeRefOrGetter<string>, channelId: MaybeRefOrGetter<string>) {
  const tab = ref<SharedTab>('media')
  const files = shallowRef<FileListEntry[]>([])
  const filesMore = ref(false)
  const links = shallowRef<LinkListEntry[]>([])
  const linksMore = ref(false)
  const loading = ref(false)
  const error = ref('')
  const loaded = ref(false)
  const retry = ref(false)
  // A page asked for a channel the section has since left is dropped.
  let generation = 0

  const media = computed(() => files.value.filter(isMediaEntry))
  const others = computed(() => files.value.filter((f) => !isMediaEntry(f)))
  const tabList = computed<readonly { seq: number }[]>(() => (tab.value === 'links' ? links.value : files.value))
  const shown = computed<readonly unknown[]>(() =>
    tab.value === 'links' ? links.value : tab.value === 'media' ? media.value : others.value,
  )
  const hasMore = computed(() => (tab.value === 'links' ? linksMore.value : filesMore.value))
  const cursor = computed(() => pageCursor(tabList.value))

  async function loadPage(beforeSeq?: number): Promise<void> {
    const t = toValue(teamId)
    const c = toValue(channelId)
    if (!t || !c || loading.value) return
    const mine = generation
    const which = tab.value
    loading.value = true
    error.value = ''
    try {
      if (which === 'links') {
        const page = await getChannelLinks(t, c, { beforeSeq, limit: SHARED_PAGE_SIZE })
        if (mine !== generation) return
        const got = Array.isArray(page?.links) ? page.links : []
        links.value = beforeSeq === undefined ? got : [...links.value, ...got]
        linksMore.value = page?.has_more === true
      } else {
        if (beforeSeq === undefined) {
          const cached = await readCachedFileList(c, { limit: SHARED_PAGE_SIZE }).catch(() => null)
          if (mine !== generation) return
          if (cached && cached.files.length > 0 && files.value.length === 0) {
            files.value = cached.files
            filesMore.value = cached.has_more
            loaded.value = true
          }
        }
        const page = await getChannelFiles(t, c, { beforeSeq, limit: SHARED_PAGE_SIZE })
        if (mine !== generation) return
        const got = Array.isArray(page?.files) ? page.files : []
        files.value = beforeSeq === undefined ? got : [...files.value, ...got]
        filesMore.value = page?.has_more === true
        replaceCachedFileRange(c, got).catch(() => undefined)
      }
      retry.value = false
    } catch (e) {
      if (mine !== generation) return
      error.value = isNetworkError(e) ? OFFLINE_ERROR_KEY : errorText(e)
      if (beforeSeq !== undefined) retry.value = true
    } finally {
      if (mine === generation) {
        loading.value = false
        loaded.value = true
        // The tab moved to the other list while this page loaded; its first page was refused then.
        if (listOf(tab.value) !== listOf(which)) void loadFirst()
      }
    }
  }

  function loadFirst(): Promise<void> {
    return tabList.value.length === 0 ? loadPage() : Promise.resolve()
  }

  function loadNext(): Promise<void> {
    if (!hasMore.value || loading.value) return Promise.resolve()
    return loadPage(cursor.value)
  }

  function loadMoreByButton(): Promise<void> {
    retry.value = false
    return loadPage(cursor.value)
  }

  function clear(): void {
    generation += 1
    files.value = []
    links.value = []
    filesMore.value = false
    linksMore.value = false
    loaded.value = false
    loading.value = false
    error.value = ''
    retry.value = false
  }

  watch(
    () => [toValue(teamId), toValue(channelId)] as const,
    () => {
      clear()
      void loadFirst()
    },
  )
  watch(tab, () => void loadFirst())

  // --- the viewers ---------------------------------------------------------------------

  const viewers = useFileViewers(() => media.value)

  return {
    tab,
    files,
    links,
    media,
    others,
    shown,
    hasMore,
    cursor,
    loading,
    error,
    loaded,
    retry,
    loadPage,
    loadFirst,
    loadNext,
    loadMoreByButton,
    ...viewers,
  }
}
