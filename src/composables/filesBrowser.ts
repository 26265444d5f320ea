// The files tab's lists for one channel: its folders, the files in no folder and
// the files of an opened folder, each shown from the local file-list cache while
// the network answers and kept on screen offline; folder management and moving a
// message's files. Answers that arrive after the channel changed are dropped.
import { computed, ref, shallowRef, watch } from 'vue'
import {
  deleteChannelFolder,
  getChannelFiles,
  getChannelFolders,
  patchChannelFolder,
  postChannelFolder,
  postMessageFolder,
} from '@/api/files'
import {
  cacheFileEntries,
  dropCachedFolder,
  isFileListCacheEnabled,
  readCachedFileList,
  readCachedFolders,
  replaceCachedFileRange,
  replaceCachedFolders,
  setCachedMessageFolder,
} from '@/data/cache/fileList'
import {
  autoDownloadFile,
  cancelQueuedDownloads,
  isCacheMode,
  prefetchFiles,
  primeCachedFiles,
  type DownloadRequest,
} from '@/data/downloads'
import { getErrorMessage, isNetworkError } from '@/services/errors'
import type { FileListEntry, FilePage, Folder } from '@/types/files'
import { isImageMime, matchesFileFilter, type FileFilter } from '@/utils/timeline/files'

export const FILES_PAGE_SIZE = 30
/** The warm-up fills the cache with this many of the channel's newest files. */
export const FILES_WARM_UP_SIZE = 60

export type FilesScreen = 'folders' | 'files'
export type FilesNotice = (key: string, kind: 'success' | 'error') => void

type ListName = 'folder' | 'uncategorized'

/** The requests that warm the thumbnails of a page, and the images worth keeping. */
export function prefetchPlan(files: readonly FileListEntry[], scope: string) {
  const thumbnails: ({ url: string } & DownloadRequest)[] = files
    .filter((f) => !!f.file_thumbnail_url)
    .map((f) => ({
      url: f.file_thumbnail_url!,
      kind: 'thumbnail',
      mimeType: 'image/jpeg',
      name: 'thumbnail.jpg',
      scope,
    }))
  const urls = files.flatMap((f) => (f.file_thumbnail_url ? [f.file_thumbnail_url, f.file_url] : [f.file_url]))
  const images = files.filter((f) => isImageMime(f.file_mime_type))
  return { thumbnails, urls, images }
}

function prefetch(files: readonly FileListEntry[], scope: string, autoDownload: boolean): void {
  if (!isCacheMode() || files.length === 0) return
  const plan = prefetchPlan(files, scope)
  void (async () => {
    await primeCachedFiles(plan.urls)
    await prefetchFiles(plan.thumbnails)
    if (!autoDownload) return
    for (const f of plan.images)
      void autoDownloadFile(f.file_url, f.file_name, f.file_mime_type, f.file_size, f.message_id, undefined, scope)
  })().catch((e: unknown) => console.warn('[files] prefetch failed', getErrorMessage(e)))
}

export interface FilesBrowserOptions {
  teamId: () => string
  /** The chosen channel (the channels store keeps it per team and user). */
  channelId: () => string
  notify: FilesNotice
}

export function useFilesBrowser({ teamId, channelId, notify }: FilesBrowserOptions) {
  const folders = shallowRef<Folder[]>([])
  const unorganizedCount = ref(0)
  const folderFiles = shallowRef<FileListEntry[]>([])
  const uncategorizedFiles = shallowRef<FileListEntry[]>([])
  const folderHasMore = ref(false)
  const uncategorizedHasMore = ref(false)
  const screen = ref<FilesScreen>('folders')
  /** The opened folder; null: the files in no folder. */
  const openFolderId = ref<string | null>(null)
  const loadingFolders = ref(false)
  const loadingFirst = ref(false)
  const loadingMore = ref(false)
  const loadMoreByButton = ref(false)
  const offline = ref(false)
  const filter = ref<FileFilter>('all')
  let warmedChannel = ''
  // Bumped whenever the lists start over (another channel, another folder): what an
  // older request answers is no longer wanted.
  let generation = 0
  const listSerial: Record<ListName, number> = { folder: 0, uncategorized: 0 }
  // The list whose next page is in flight; starting that list over abandons the page,
  // and with it the spinner and the lock on "Load more".
  let pagingList: ListName | null = null

  const shownFiles = computed(() => (screen.value === 'files' ? folderFiles.value : uncategorizedFiles.value))
  const filteredFiles = computed(() =>
    shownFiles.value.filter((f) => matchesFileFilter(f.file_mime_type, filter.value)),
  )
  const openFolder = computed(() => folders.value.find((f) => f.id === openFolderId.value) ?? null)
  const hasMore = computed(() => (screen.value === 'files' ? folderHasMore.value : uncategorizedHasMore.value))
  /** What the next page continues from: the seq of the last file shown. */
  const cursor = computed(() => {
    const last = shownFiles.value.at(-1)
    return typeof last?.seq === 'number' ? String(last.seq) : ''
  })

  function listRefs(which: ListName) {
    return which === 'folder'
      ? { list: folderFiles, more: folderHasMore }
      : { list: uncategorizedFiles, more: uncategorizedHasMore }
  }

  /** Starts a list over: whatever it asked for before is no longer wanted. */
  function restartList(which: ListName): number {
    if (pagingList === which) {
      pagingList = null
      loadingMore.value = false
    }
    return ++listSerial[which]
  }

  function clearLists(): void {
    folders.value = []
    unorganizedCount.value = 0
    folderFiles.value = []
    uncategorizedFiles.value = []
    folderHasMore.value = false
    uncategorizedHasMore.value = false
    loadMoreByButton.value = false
    offline.value = false
  }

  async function loadFolders(): Promise<void> {
    const team = teamId()
    const channel = channelId()
    if (!team || !channel) return
    const gen = generation
    const current = () => gen === generation
    const noneShown = folders.value.length === 0
    if (noneShown) loadingFolders.value = true
    let answered = false
    const request = getChannelFolders(team, channel)
    if (noneShown && isFileListCacheEnabled())
      void readCachedFolders(channel).then((cached) => {
        if (answered || !current() || folders.value.length > 0) return
        folders.value = cached.folders
        unorganizedCount.value = cached.unorganized_count
        if (cached.folders.length > 0 || cached.unorganized_count > 0) loadingFolders.value = false
      })
    try {
      const listing = await request
      answered = true
      if (!current()) return
      folders.value = listing.folders
      unorganizedCount.value = listing.unorganized_count
      offline.value = false
      void replaceCachedFolders(channel, listing.folders)
      void warm(team, channel)
    } catch (e) {
      if (!current()) return
      if (isNetworkError(e)) {
        offline.value = true
        if (folders.value.length === 0) {
          const cached = await readCachedFolders(channel)
          if (current() && folders.value.length === 0) {
            folders.value = cached.folders
            unorganizedCount.value = cached.unorganized_count
          }
        }
      } else console.warn('[files] failed to load folders', getErrorMessage(e))
    } finally {
      if (current()) loadingFolders.value = false
    }
  }

  async function warm(team: string, channel: string): Promise<void> {
    if (warmedChannel === channel) return
    warmedChannel = channel
    const gen = generation
    try {
      const page = await getChannelFiles(team, channel, { limit: FILES_WARM_UP_SIZE })
      if (gen !== generation) return
      void replaceCachedFileRange(channel, page.files)
      prefetch(page.files, channel, false)
    } catch (e) {
      if (warmedChannel === channel) warmedChannel = ''
      console.warn('[files] failed to warm the channel listing', getErrorMessage(e))
    }
  }

  async function loadPage(which: ListName, next: boolean): Promise<void> {
    const team = teamId()
    const channel = channelId()
    if (!team || !channel) return
    const { list, more } = listRefs(which)
    const last = list.value.at(-1)
    const beforeSeq = next && typeof last?.seq === 'number' ? last.seq : undefined
    if (next && (beforeSeq === undefined || loadingMore.value)) return
    const folderId = which === 'folder' ? openFolderId.value : null
    if (!next && which === 'folder') {
      list.value = []
      more.value = false
    }
    const gen = generation
    // A next page continues the list; a first page starts it over.
    const serial = next ? listSerial[which] : restartList(which)
    const current = () => gen === generation && serial === listSerial[which]
    const flag = next ? loadingMore : which === 'folder' ? loadingFirst : null
    if (flag) flag.value = true
    if (next) pagingList = which
    let answered = false
    const options = { folderId, beforeSeq, limit: FILES_PAGE_SIZE }
    const request = getChannelFiles(team, channel, options)
    if (!next && isFileListCacheEnabled() && list.value.length === 0)
      void readCachedFileList(channel, options).then((cached) => {
        if (answered || !current() || list.value.length > 0) return
        list.value = cached.files
        more.value = cached.has_more
      })
    try {
      const page = await request
      answered = true
      if (!current()) return
      list.value = next ? [...list.value, ...page.files] : page.files
      more.value = page.has_more
      offline.value = false
      loadMoreByButton.value = false
      void cacheFileEntries(channel, page.files)
      prefetch(page.files, channel, true)
    } catch (e) {
      if (!current()) return
      if (isNetworkError(e)) {
        offline.value = true
        if (next) showCached(list, more, await readCachedFileList(channel, options), current, true)
        else if (list.value.length === 0)
          showCached(list, more, await readCachedFileList(channel, options), current, false)
      } else {
        console.warn(
          which === 'folder' ? '[files] failed to load files' : '[files] failed to load uncategorized files',
          getErrorMessage(e),
        )
        if (which === 'folder') notify('files.loadFailed', 'error')
        if (next) loadMoreByButton.value = true
      }
    } finally {
      if (flag && current()) flag.value = false
      if (next && current()) pagingList = null
    }
  }

  function showCached(
    list: typeof folderFiles,
    more: typeof folderHasMore,
    cached: FilePage,
    current: () => boolean,
    append: boolean,
  ): void {
    if (!current()) return
    if (append) {
      list.value = [...list.value, ...cached.files]
      // Nothing more on this device although the cache knows of more: ask by button.
      if (cached.files.length === 0 && cached.has_more) loadMoreByButton.value = true
    } else if (list.value.length === 0) list.value = cached.files
    more.value = cached.has_more
  }

  function loadMore(): void {
    loadMoreByButton.value = false
    void loadPage(screen.value === 'files' ? 'folder' : 'uncategorized', true)
  }

  /** The folders and the first page of files in no folder. */
  function reloadFolders(): Promise<unknown> {
    return Promise.all([loadFolders(), loadPage('uncategorized', false)])
  }

  /** Pull-to-refresh of the screen being shown. */
  function refresh(): Promise<unknown> {
    return screen.value === 'files' ? loadPage('folder', false) : reloadFolders()
  }

  function openFolderFiles(id: string | null): void {
    openFolderId.value = id
    screen.value = 'files'
    void loadPage('folder', false)
  }

  function backToFolders(): void {
    screen.value = 'folders'
    restartList('folder')
    loadingFirst.value = false
  }

  // Another channel (chosen here, or restored once the channel list loaded): start over.
  watch(
    () => [teamId(), channelId()] as const,
    ([, channel], previous) => {
      const before = previous?.[1]
      if (before && before !== channel) cancelQueuedDownloads(before)
      generation++
      screen.value = 'folders'
      openFolderId.value = null
      loadingFolders.value = false
      loadingFirst.value = false
      loadingMore.value = false
      pagingList = null
      clearLists()
      if (channel) void reloadFolders()
    },
    { immediate: true },
  )

  function failureKey(e: unknown, key: string): string {
    return isNetworkError(e) ? 'errors.offline' : key
  }

  /** Creates (no id) or renames a folder. An empty name does nothing and answers false. */
  async function saveFolderName(id: string | null, name: string): Promise<boolean> {
    const trimmed = name.trim()
    if (!trimmed) return false
    try {
      if (id) await patchChannelFolder(teamId(), channelId(), id, trimmed)
      else await postChannelFolder(teamId(), channelId(), trimmed)
      void loadFolders()
    } catch (e) {
      console.warn('[files] save folder name failed', getErrorMessage(e))
      notify(failureKey(e, id ? 'files.folderRenameFailed' : 'files.folderCreateFailed'), 'error')
    }
    return true
  }

  async function deleteFolder(id: string): Promise<void> {
    const channel = channelId()
    try {
      await deleteChannelFolder(teamId(), channel, id)
    } catch (e) {
      console.warn('[files] delete folder failed', getErrorMessage(e))
      notify(failureKey(e, 'files.folderDeleteFailed'), 'error')
      return
    }
    if (screen.value === 'files' && openFolderId.value === id) backToFolders()
    void dropCachedFolder(channel, id)
    void reloadFolders()
  }

  /** Moves the message's files (all of an album) into the folder, or out of any (null). */
  async function moveFile(file: FileListEntry, target: string | null): Promise<void> {
    const channel = channelId()
    try {
      await postMessageFolder(teamId(), channel, file.message_id, target)
    } catch (e) {
      console.warn('[files] move file failed', getErrorMessage(e))
      notify(failureKey(e, 'files.moveFailed'), 'error')
      return
    }
    if (screen.value === 'files' && openFolderId.value !== target)
      folderFiles.value = folderFiles.value.filter((f) => f.message_id !== file.message_id)
    void setCachedMessageFolder(channel, file.message_id, target)
    void reloadFolders()
    notify('files.moveSuccess', 'success')
  }

  return {
    folders,
    unorganizedCount,
    folderFiles,
    uncategorizedFiles,
    folderHasMore,
    uncategorizedHasMore,
    screen,
    openFolderId,
    openFolder,
    loadingFolders,
    loadingFirst,
    loadingMore,
    loadMoreByButton,
    offline,
    filter,
    shownFiles,
    filteredFiles,
    hasMore,
    cursor,
    loadFolders,
    loadPage,
    loadMore,
    reloadFolders,
    refresh,
    openFolderFiles,
    backToFolders,
    saveFolderName,
    deleteFolder,
    moveFile,
  }
}
