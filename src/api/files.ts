// REST endpoints of a channel's files and folders.
import { apiDelete, apiGet, apiPatch, apiPath, apiPost, appendQuery } from '@/services/api'
import type { FilePage, FolderListing } from '@/types/files'

const channelPath = (t: string, c: string, suffix = '') => apiPath`/teams/${t}/channels/${c}` + suffix

export interface ChannelFilesOptions {
  /** Absent: every file; null: the files in no folder; an id: that folder's files. */
  folderId?: string | null
  beforeSeq?: number
  limit?: number
}

export async function getChannelFiles(t: string, c: string, options: ChannelFilesOptions = {}): Promise<FilePage> {
  const path = appendQuery(channelPath(t, c, '/files'), {
    folder_id: options.folderId ?? undefined,
    unorganized: options.folderId === null ? 'true' : undefined,
    before_seq: options.beforeSeq,
    limit: options.limit,
  })
  const page = await apiGet<Partial<FilePage>>(path)
  return { files: Array.isArray(page?.files) ? page.files : [], has_more: page?.has_more === true }
}

export async function getChannelFolders(t: string, c: string): Promise<FolderListing> {
  const listing = await apiGet<Partial<FolderListing>>(channelPath(t, c, '/folders'))
  return {
    folders: Array.isArray(listing?.folders) ? listing.folders : [],
    unorganized_count: typeof listing?.unorganized_count === 'number' ? listing.unorganized_count : 0,
  }
}

export async function postChannelFolder(t: string, c: string, name: string): Promise<void> {
  await apiPost(channelPath(t, c, '/folders'), { name })
}

export async function patchChannelFolder(t: string, c: string, folder: string, name: string): Promise<void> {
  await apiPatch(channelPath(t, c, apiPath`/folders/${folder}`), { name })
}

export async function deleteChannelFolder(t: string, c: string, folder: string): Promise<void> {
  await apiDelete(channelPath(t, c, apiPath`/folders/${folder}`))
}

export async function postMessageFolder(t: string, c: string, message: string, folderId: string | null): Promise<void> {
  await apiPost(channelPath(t, c, apiPath`/messages/${message}/folder`), { folder_id: folderId })
}
