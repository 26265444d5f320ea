// The file store of the desktop shell: the shell's fs, path, dialog and upload
// commands, with every relative path resolved by the shell against the
// application's local data directory.
import { Channel, invoke } from '@/services/shell'
import { getErrorMessage } from '@/services/errors'
import { fileExtension } from '@/utils/fileNames'
import { lastPart, parentOf, type FileStore, type FileStoreProgress, type TransferProgress } from '@/data/files/types'

/** Base directory codes of the shell's path and fs commands. */
export const BASE_DIR_APP_LOCAL_DATA = 15
export const BASE_DIR_DOWNLOAD = 7

export const STORE_PROGRESS_THROTTLE_MS = 100

const BASE = { baseDir: BASE_DIR_APP_LOCAL_DATA }

/** The asset-protocol URL of an absolute path, which the shell serves within its asset scope. */
export function assetUrl(absolutePath: string): string {
  return `asset://localhost/${encodeURIComponent(absolutePath)}`
}

/** The platform's separator, read from an absolute path the shell gave us. */
function separatorOf(absolutePath: string): string {
  return absolutePath.includes('\\') && !absolutePath.includes('/') ? '\\' : '/'
}

const MISSING = /no such file|not found|os error 2|cannot find the (file|path)/i

/** One filter for the save dialog, named by the name's extension, when it has one. */
export function saveDialogFilters(name: string): { name: string; extensions: string[] }[] {
  const ext = fileExtension(name)?.slice(1)
  return ext ? [{ name: ext.toUpperCase(), extensions: [ext] }] : []
}

function randomId(): number {
  return crypto.getRandomValues(new Uint32Array(1))[0]
}

export function toBytes(answer: unknown): Uint8Array {
  if (answer instanceof Uint8Array) return answer
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer)
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[])
  throw new Error('unexpected file data from the shell')
}

export function createDesktopFileStore(): FileStore {
  let rootPromise: Promise<{ root: string; sep: string }> | null = null
  let progressListener: ((p: FileStoreProgress) => void) | null = null

  function root(): Promise<{ root: string; sep: string }> {
    if (!rootPromise) {
      rootPromise = invoke<string>('plugin:path|resolve_directory', { directory: BASE_DIR_APP_LOCAL_DATA }).then(
        (dir) => ({ root: dir.replace(/[\\/]+$/, ''), sep: separatorOf(dir) }),
      )
      // A failed resolve is tried again by the next caller.
      rootPromise.catch(() => {
        rootPromise = null
      })
    }
    return rootPromise
  }

  async function absolute(path: string): Promise<string> {
    const { root: r, sep } = await root()
    const parts = path.split('/').filter((p) => p !== '')
    return [r, ...parts].join(sep)
  }

  async function mkdir(path: string): Promise<void> {
    await invoke('plugin:fs|mkdir', { path, options: { ...BASE, recursive: true } })
  }

  async function makeParent(path: string): Promise<void> {
    const parent = parentOf(path)
    if (parent !== null) await mkdir(parent)
  }

  async function writeAbsoluteOrRelative(path: string, bytes: Uint8Array, relative: boolean): Promise<void> {
    const headers: Record<string, string> = { path: encodeURIComponent(path) }
    if (relative) headers.options = JSON.stringify(BASE)
    await invoke('plugin:fs|write_file', bytes, { headers })
  }

  const store: FileStore = {
    mkdir,
    async readdir(path) {
      const entries = await invoke<{ name?: unknown; isFile?: unknown }[]>('plugin:fs|read_dir', {
        path,
        options: BASE,
      })
      return (entries ?? []).filter((e) => e.isFile === true && typeof e.name === 'string').map((e) => e.name as string)
    },
    async readdirOthers(path) {
      const entries = await invoke<{ name?: unknown; isFile?: unknown }[]>('plugin:fs|read_dir', {
        path,
        options: BASE,
      })
      return (entries ?? []).filter((e) => e.isFile !== true && typeof e.name === 'string').map((e) => e.name as string)
    },
    dirUri: absolute,
    async stat(path) {
      const info = await invoke<{ size?: unknown }>('plugin:fs|stat', { path, options: BASE })
      const size = typeof info?.size === 'number' && Number.isFinite(info.size) ? info.size : 0
      return { size, uri: await absolute(path) }
    },
    async remove(path) {
      await invoke('plugin:fs|remove', { path, options: BASE })
    },
    async removeTree(path) {
      await invoke('plugin:fs|remove', { path, options: { ...BASE, recursive: true } })
    },
    async readBytes(path) {
      return toBytes(await invoke('plugin:fs|read_file', { path, options: BASE }))
    },
    async writeBytes(path, bytes) {
      await makeParent(path)
      await writeAbsoluteOrRelative(path, bytes, true)
    },
    async copyInto(source, path) {
      await makeParent(path)
      await invoke('plugin:fs|copy_file', {
        fromPath: source,
        toPath: path,
        options: { toPathBaseDir: BASE_DIR_APP_LOCAL_DATA },
      })
    },
    fileUri(dir, name) {
      return dir + separatorOf(dir) + name
    },
    toWebviewSrc: assetUrl,
    async download(url, path, options = {}) {
      await makeParent(path)
      const filePath = await absolute(path)
      let lastSent = -Infinity
      let held: FileStoreProgress | null = null
      const channel = new Channel<TransferProgress>((m) => {
        const p: FileStoreProgress = { url, bytes: m.progressTotal, contentLength: m.total }
        const now = Date.now()
        if (now - lastSent >= STORE_PROGRESS_THROTTLE_MS) {
          lastSent = now
          held = null
          progressListener?.(p)
        } else {
          held = p
        }
      })
      try {
        await invoke('plugin:upload|download', {
          id: randomId(),
          url,
          filePath,
          headers: {},
          onProgress: channel,
          // The shell stops there (and at its own ceiling, whatever this says).
          ...(options.maxBytes !== undefined ? { maxBytes: Math.max(1, Math.floor(options.maxBytes)) } : {}),
        })
      } finally {
        channel.close()
        if (held) progressListener?.(held)
      }
    },
    onProgress(listener) {
      progressListener = listener
    },
    isMissing: (error) => MISSING.test(getErrorMessage(error)),
    isCancelled: () => false,
    async saveToUser(req) {
      const downloads = await invoke<string>('plugin:path|resolve_directory', { directory: BASE_DIR_DOWNLOAD })
      const defaultPath = await invoke<string>('plugin:path|join', { paths: [downloads, req.name] })
      const chosen = await invoke<string | null>('plugin:dialog|save', {
        options: { title: req.dialogTitle, defaultPath, filters: saveDialogFilters(req.name) },
      })
      if (chosen === null || chosen === undefined || chosen === '') return { status: 'cancelled' }
      if (req.path !== undefined) {
        await invoke('plugin:fs|copy_file', {
          fromPath: req.path,
          toPath: chosen,
          options: { fromPathBaseDir: BASE_DIR_APP_LOCAL_DATA },
        })
      } else if (req.bytes !== undefined) {
        await writeAbsoluteOrRelative(chosen, req.bytes, false)
      } else {
        throw new Error('saveToUser needs a path or bytes')
      }
      const location = lastPart(chosen.replace(/\\/g, '/'))
      return { status: 'saved', location: location === '' ? req.name : location }
    },
    async pruneStaging() {},
  }
  return store
}
