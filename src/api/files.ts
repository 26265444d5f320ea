// REST endpoints of a channel's shared files.
import { apiGet, apiPath, appendQuery } from '@/services/api'
import type { FilePage } from '@/types/files'

/** Files newest first. `folderId` absent: all files; null: files in no folder; an id: that folder's. */
export async function getChannelFiles(
  t: string,
  c: string,
  options: { folderId?: string | null; beforeSeq?: number; limit?: number } = {},
) {
  const path = appendQuery(apiPath`/teams/${t}/channels/${c}/files`, {
    folder_id: typeof options.folderId === 'string' ? options.folderId : undefined,
    unorganized: options.folderId === null ? 'true' : undefined,
    before_seq: options.beforeSeq,
    limit: options.limit,
  })
  return apiGet<FilePage>(path)
}
