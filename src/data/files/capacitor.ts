// The file store of the mobile runtime: its file-system and share plugins and the
// client's own FileSaver plugin, all in the app's Data directory (files staged
// for sharing go to the Cache directory). Loaded only in the mobile mode.
import { Capacitor, registerPlugin } from '@capacitor/core'
import { Directory, Filesystem, type FilesystemPlugin, type ProgressStatus } from '@capacitor/filesystem'
import { Share, type SharePlugin } from '@capacitor/share'
import { base64ToBytes, bytesToBase64 } from '@/utils/binary'
import { getErrorMessage } from '@/services/errors'
import { OVER_LIMIT_TEXT, lastPart, type FileStore, type SaveToUserRequest } from '@/data/files/types'

export const SHARE_STAGING_DIR = 'orvendal/share'

/** The client's own mobile plugin that writes into the public Downloads folder (native side outside this program). */
export interface FileSaverPlugin {
  saveToDownloads(options: {
    srcUri?: string
    base64?: string
    name: string
    mimeType: string
    expectedSize: number
  }): Promise<{ existed: boolean; name: string }>
}

/** What the store needs of the runtime; the default loads the real plugins on demand. */
export interface CapacitorFileDeps {
  filesystem: Pick<
    FilesystemPlugin,
    | 'mkdir'
    | 'readdir'
    | 'getUri'
    | 'stat'
    | 'deleteFile'
    | 'readFile'
    | 'writeFile'
    | 'copy'
    | 'downloadFile'
    | 'rmdir'
    | 'addListener'
  >
  share: Pick<SharePlugin, 'share'>
  fileSaver: FileSaverPlugin
  convertFileSrc(uri: string): string
  platform: string
}

const DATA = Directory.Data
const CACHE = Directory.Cache

export function loadCapacitorFileDeps(): CapacitorFileDeps {
  return {
    filesystem: Filesystem,
    share: Share,
    fileSaver: registerPlugin<FileSaverPlugin>('FileSaver'),
    convertFileSrc: (uri) => Capacitor.convertFileSrc(uri),
    platform: Capacitor.getPlatform(),
  }
}

const MISSING = /does not exist|not found|no such file/i
const CANCELLED = /share cancell?ed|abort/i

export function createCapacitorFileStore(deps: CapacitorFileDeps): FileStore {
  const fs = deps.filesystem
  let progressSubscribed = false

  async function readBytes(path: string): Promise<Uint8Array> {
    const { data } = await fs.readFile({ path, directory: DATA })
    return typeof data === 'string' ? base64ToBytes(data) : new Uint8Array(await data.arrayBuffer())
  }

  async function bytesOf(req: SaveToUserRequest): Promise<Uint8Array> {
    if (req.bytes !== undefined) return req.bytes
    if (req.path !== undefined) return readBytes(req.path)
    throw new Error('saveToUser needs a path or bytes')
  }

  const store: FileStore = {
    async mkdir(path) {
      await fs.mkdir({ path, directory: DATA, recursive: true })
    },
    async readdir(path) {
      const { files } = await fs.readdir({ path, directory: DATA })
      return files
        .filter((f: unknown) => typeof f === 'string' || (f as { type?: string }).type !== 'directory')
        .map((f: unknown) => (typeof f === 'string' ? f : (f as { name: string }).name))
    },
    async readdirOthers(path) {
      const { files } = await fs.readdir({ path, directory: DATA })
      return files
        .filter((f: unknown) => typeof f !== 'string' && (f as { type?: string }).type === 'directory')
        .map((f: unknown) => (f as { name: string }).name)
    },
    async dirUri(path) {
      const { uri } = await fs.getUri({ path, directory: DATA })
      return uri.replace(/\/+$/, '')
    },
    async stat(path) {
      const info = await fs.stat({ path, directory: DATA })
      return { size: typeof info.size === 'number' && Number.isFinite(info.size) ? info.size : 0, uri: info.uri }
    },
    async remove(path) {
      await fs.deleteFile({ path, directory: DATA })
    },
    async removeTree(path) {
      await fs.rmdir({ path, directory: DATA, recursive: true })
    },
    readBytes,
    async writeBytes(path, bytes) {
      await fs.writeFile({ path, directory: DATA, data: bytesToBase64(bytes), recursive: true })
    },
    async copyInto(source, path) {
      await fs.copy({ from: source, to: path, toDirectory: DATA })
    },
    fileUri(dir, name) {
      return `${dir}/${encodeURIComponent(name)}`
    },
    toWebviewSrc: (uri) => deps.convertFileSrc(uri),
    async download(url, path, options = {}) {
      await fs.downloadFile({ url, path, directory: DATA, progress: true, recursive: true })
      // The native download cannot stop at a size, so a larger file is dropped once it is in.
      if (options.maxBytes !== undefined && (await store.stat(path)).size > options.maxBytes) {
        await fs.deleteFile({ path, directory: DATA }).catch(() => {})
        throw new Error(`download failed: ${OVER_LIMIT_TEXT} ${options.maxBytes} bytes`)
      }
    },
    onProgress(listener) {
      if (progressSubscribed) return
      progressSubscribed = true
      void fs.addListener('progress', (p: ProgressStatus) =>
        listener({ url: p.url, bytes: p.bytes ?? 0, contentLength: p.contentLength ?? 0 }),
      )
    },
    isMissing: (error) => MISSING.test(getErrorMessage(error)),
    isCancelled: (error) =>
      (error instanceof Error && error.name === 'AbortError') || CANCELLED.test(getErrorMessage(error)),
    async saveToUser(req) {
      if (deps.platform === 'android') {
        let options: Parameters<FileSaverPlugin['saveToDownloads']>[0]
        if (req.path !== undefined) {
          const info = await store.stat(req.path)
          options = { srcUri: info.uri, name: req.name, mimeType: req.mimeType, expectedSize: info.size }
        } else if (req.bytes !== undefined) {
          options = {
            base64: bytesToBase64(req.bytes),
            name: req.name,
            mimeType: req.mimeType,
            expectedSize: req.bytes.length,
          }
        } else {
          throw new Error('saveToUser needs a path or bytes')
        }
        const saved = await deps.fileSaver.saveToDownloads(options)
        return { status: saved.existed ? 'exists' : 'saved', location: `Downloads/${saved.name}` }
      }
      const bytes = await bytesOf(req)
      // The name is already sanitised by the caller; take its last part anyway so it stays in the staging folder.
      const staged = `${SHARE_STAGING_DIR}/${lastPart(req.name.replace(/\\/g, '/'))}`
      const written = await fs.writeFile({
        path: staged,
        directory: CACHE,
        data: bytesToBase64(bytes),
        recursive: true,
      })
      try {
        await deps.share.share({ title: req.dialogTitle, dialogTitle: req.dialogTitle, files: [written.uri] })
      } catch (e) {
        if (store.isCancelled(e)) return { status: 'cancelled' }
        throw e
      }
      return { status: 'shared' }
    },
    async pruneStaging() {
      try {
        await fs.rmdir({ path: SHARE_STAGING_DIR, directory: CACHE, recursive: true })
      } catch {
        // Nothing staged, or already gone.
      }
    },
  }
  return store
}
