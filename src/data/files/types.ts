// The platform-neutral access to the application's private folder tree, as the
// download cache uses it. Paths are relative to the store's root with "/"
// between parts; an absolute location is a platform path on the desktop and a
// file URI on mobile.

export interface FileStoreProgress {
  url: string
  /** Bytes received so far. */
  bytes: number
  /** Expected total, 0 when not known. */
  contentLength: number
}

export interface SaveToUserRequest {
  /** A file relative to the store's root ... */
  path?: string
  /** ... or the bytes themselves. */
  bytes?: Uint8Array
  name: string
  mimeType: string
  dialogTitle: string
}

export type SaveStatus = 'saved' | 'exists' | 'shared' | 'cancelled'

export interface SaveResult {
  status: SaveStatus
  location?: string
}

export interface DownloadOptions {
  /** The most bytes the file may have. */
  maxBytes?: number
}

/** The text of a download stopped at its size limit, as the stores report it. */
export const OVER_LIMIT_TEXT = 'the file is larger than'

export interface FileStat {
  /** Bytes, 0 when not given. */
  size: number
  /** Absolute location. */
  uri: string
}

export interface FileStore {
  mkdir(path: string): Promise<void>
  /** Names of the files (not folders) in a folder. */
  readdir(path: string): Promise<string[]>
  /** Names of what else a folder holds: folders (and, where there are any, links). */
  readdirOthers(path: string): Promise<string[]>
  dirUri(path: string): Promise<string>
  stat(path: string): Promise<FileStat>
  remove(path: string): Promise<void>
  /** Removes a folder with all it holds (a link: the link itself). */
  removeTree(path: string): Promise<void>
  readBytes(path: string): Promise<Uint8Array>
  /** Creates the parent folders and writes the file. */
  writeBytes(path: string, bytes: Uint8Array): Promise<void>
  /** Creates the parent folders and copies a file from outside the store into it. */
  copyInto(absoluteSource: string, path: string): Promise<void>
  fileUri(dirLocation: string, fileName: string): string
  /** A URL the web view can load. */
  toWebviewSrc(location: string): string
  /**
   * Fetches a URL into a file, creating parent folders. An answer larger than
   * `maxBytes` fails the download and leaves no file.
   */
  download(url: string, path: string, options?: DownloadOptions): Promise<void>
  onProgress(listener: (progress: FileStoreProgress) => void): void
  isMissing(error: unknown): boolean
  isCancelled(error: unknown): boolean
  saveToUser(request: SaveToUserRequest): Promise<SaveResult>
  pruneStaging(): Promise<void>
}

/** A message of the desktop download's progress channel. */
export interface TransferProgress {
  progress: number
  progressTotal: number
  total: number
  transferSpeed: number
}

/** The parent folder of a relative path, or null for a path without one. */
export function parentOf(path: string): string | null {
  const slash = path.lastIndexOf('/')
  return slash > 0 ? path.slice(0, slash) : null
}

/** The last part of a path (after its last "/"). */
export function lastPart(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1)
}
