// Channel files and folders as the files listing of the service sends them.
import type { LinkPreview } from './message'

export interface Folder {
  id: string
  team_id: string
  channel_id: string
  name: string
  file_count: number
  created_at: string
  updated_at: string
}

export interface FolderListing {
  folders: Folder[]
  unorganized_count: number
}

/** One file of a channel's file list; a file of an album has the attachment's id. */
export interface FileListEntry {
  id: string
  message_id: string
  /** Place in its message, 0 for a single file. */
  position: number
  seq: number
  sender_id: string
  sender_name: string
  file_name: string
  file_size: number
  file_mime_type: string
  file_url: string
  file_thumbnail_url?: string
  created_at: string
  folder_id?: string | null
}

export interface FilePage {
  files: FileListEntry[]
  has_more: boolean
}

/** One message with a web link, as the links list of a conversation sends it. */
export interface LinkListEntry {
  /** The message's id. */
  id: string
  seq: number
  link_url: string
  link_preview?: LinkPreview | null
  sender_name: string
  created_at: string
}

export interface LinkPage {
  links: LinkListEntry[]
  has_more: boolean
}
