// The shell's file-system, path, dialog and download commands for tests, over a
// temporary folder: base directory 15 (local app data) and 7 (downloads) are
// folders in it, relative paths may not climb out of their base, and
// "plugin:upload|download" fetches from a loopback server the test runs,
// streaming progress to the page's channel and stopping at "maxBytes" (or the
// shell's ceiling) as the shell does.
import {
  createWriteStream,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  rmSync,
  statSync,
  copyFileSync,
  readFileSync,
  writeFileSync,
  unlinkSync,
  lstatSync,
  rmdirSync,
} from 'node:fs'
import { get as httpGet } from 'node:http'
import { tmpdir } from 'node:os'
import { dirname, isAbsolute, join, relative, resolve } from 'node:path'
import type { FakeBridge } from './index'

export const BASE_APP_LOCAL_DATA = 15
export const BASE_DOWNLOAD = 7
/** The shell's configured ceiling for one download. */
export const DOWNLOAD_CEILING_BYTES = 256 * 1024 * 1024

export interface FakeFsPlugin {
  /** The temporary folder holding everything. */
  readonly dir: string
  /** Absolute folder of a base directory code. */
  base(code: number): string
  /** Absolute path of a path relative to the local data folder. */
  local(path: string): string
  /** What the next save dialog answers (a path, or null for a cancelled dialog). */
  saveDialogAnswer: string | null
  /** Runs before each command; may delay it or throw to make it fail with that text. */
  before?: (cmd: string, args: Record<string, unknown>) => void | Promise<void>
  /** Downloads started so far (url, target, the page's limit). */
  readonly downloads: { url: string; filePath: string; maxBytes?: number }[]
  dispose(): void
}

interface BaseOptions {
  baseDir?: number
  recursive?: boolean
  fromPathBaseDir?: number
  toPathBaseDir?: number
}

function channelId(arg: unknown): number | null {
  if (arg && typeof arg === 'object') {
    const o = arg as { id?: unknown; __channel?: unknown; toJSON?: () => { __channel: number } }
    if (typeof o.__channel === 'number') return o.__channel
    if (typeof o.toJSON === 'function') return o.toJSON().__channel
    if (typeof o.id === 'number') return o.id
  }
  return null
}

export function installFsPlugin(bridge: FakeBridge): FakeFsPlugin {
  const dir = mkdtempSync(join(tmpdir(), 'orvendal-fs-'))
  const bases: Record<number, string> = {
    [BASE_APP_LOCAL_DATA]: join(dir, 'localdata', 'com.orvendal.app'),
    [BASE_DOWNLOAD]: join(dir, 'Downloads'),
  }
  for (const b of Object.values(bases)) mkdirSync(b, { recursive: true })

  function base(code: number): string {
    const b = bases[code]
    if (!b) throw new Error(`unknown base directory ${code}`)
    return b
  }

  /** A path as the shell resolves it: relative to a base, or absolute inside the test folder (the scope). */
  function resolvePath(path: string, baseDir?: number): string {
    const full = baseDir === undefined ? resolve(path) : resolve(base(baseDir), path)
    if (baseDir === undefined && !isAbsolute(path)) throw new Error(`path not absolute: ${path}`)
    const rel = relative(dir, full)
    if (rel.startsWith('..') || isAbsolute(rel)) throw new Error(`forbidden path: ${path}`)
    return full
  }

  const plugin: FakeFsPlugin = {
    dir,
    base,
    local: (path) => resolvePath(path, BASE_APP_LOCAL_DATA),
    saveDialogAnswer: null,
    downloads: [],
    dispose: () => rmSync(dir, { recursive: true, force: true }),
  }

  const handle = (cmd: string, fn: (args: Record<string, unknown>, headers?: Record<string, string>) => unknown) =>
    bridge.handle(cmd, async (args, options) => {
      const named = (args instanceof Uint8Array || args instanceof ArrayBuffer ? {} : args) as Record<string, unknown>
      await plugin.before?.(cmd, named)
      return fn(args as Record<string, unknown>, options?.headers)
    })
  const opts = (args: Record<string, unknown>) => (args.options ?? {}) as BaseOptions

  handle('plugin:path|resolve_directory', (args) => base(args.directory as number))
  handle('plugin:path|join', (args) => join(...(args.paths as string[])))
  handle('plugin:fs|mkdir', (args) => {
    mkdirSync(resolvePath(args.path as string, opts(args).baseDir), { recursive: opts(args).recursive === true })
    return null
  })
  handle('plugin:fs|read_dir', (args) =>
    readdirSync(resolvePath(args.path as string, opts(args).baseDir), { withFileTypes: true }).map((e) => ({
      name: e.name,
      isFile: e.isFile(),
      isDirectory: e.isDirectory(),
      isSymlink: e.isSymbolicLink(),
    })),
  )
  handle('plugin:fs|stat', (args) => {
    const s = statSync(resolvePath(args.path as string, opts(args).baseDir))
    return { size: s.size, isFile: s.isFile(), isDirectory: s.isDirectory(), mtime: s.mtimeMs }
  })
  handle('plugin:fs|remove', (args) => {
    const target = resolvePath(args.path as string, opts(args).baseDir)
    if (!lstatSync(target).isDirectory()) unlinkSync(target)
    else if (opts(args).recursive === true) rmSync(target, { recursive: true })
    else rmdirSync(target)
    return null
  })
  handle('plugin:fs|read_file', (args) => {
    const b = readFileSync(resolvePath(args.path as string, opts(args).baseDir))
    return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength)
  })
  handle('plugin:fs|write_file', (body, headers) => {
    if (!(body instanceof Uint8Array) || !headers?.path)
      throw new Error('write_file needs a raw body and a path header')
    const o = (headers.options ? JSON.parse(headers.options) : {}) as BaseOptions
    writeFileSync(resolvePath(decodeURIComponent(headers.path), o.baseDir), body)
    return null
  })
  handle('plugin:fs|copy_file', (args) => {
    const o = opts(args)
    copyFileSync(
      resolvePath(args.fromPath as string, o.fromPathBaseDir),
      resolvePath(args.toPath as string, o.toPathBaseDir),
    )
    return null
  })
  handle('plugin:dialog|save', () => plugin.saveDialogAnswer)
  handle('plugin:upload|download', (args) => {
    const url = args.url as string
    const filePath = resolvePath(args.filePath as string)
    const channel = channelId(args.onProgress)
    const asked = typeof args.maxBytes === 'number' && args.maxBytes > 0 ? args.maxBytes : undefined
    const limit = Math.min(asked ?? DOWNLOAD_CEILING_BYTES, DOWNLOAD_CEILING_BYTES)
    plugin.downloads.push(asked === undefined ? { url, filePath } : { url, filePath, maxBytes: asked })
    const u = new URL(url)
    if (u.protocol !== 'http:' || !['127.0.0.1', 'localhost', '[::1]'].includes(u.hostname)) {
      throw new Error(`download refused: ${url} is not a loopback http URL`)
    }
    mkdirSync(dirname(filePath), { recursive: true })
    return new Promise<null>((done, fail) => {
      const overLimit = `download failed: the file is larger than ${limit} bytes`
      let overflow = false
      const failAndClean = (text: string) => {
        rmSync(filePath, { force: true })
        fail(new Error(overflow ? overLimit : text))
      }
      const request = httpGet(url, (res) => {
        const status = res.statusCode ?? 0
        if (status < 200 || status >= 300) {
          res.resume()
          failAndClean(`failed to download: HTTP status ${status}`)
          return
        }
        const total = Number(res.headers['content-length'] ?? 0)
        if (total > limit) {
          overflow = true
          request.destroy()
          failAndClean(overLimit)
          return
        }
        let received = 0
        const out = createWriteStream(filePath)
        out.on('error', () => failAndClean('failed to download: could not write'))
        res.on('data', (chunk: Buffer) => {
          received += chunk.length
          if (received > limit) {
            overflow = true
            res.unpipe(out)
            request.destroy()
            // Removed once the file is closed, so a late open cannot leave it behind.
            out.destroy()
            out.on('close', () => failAndClean(overLimit))
            return
          }
          if (channel !== null) {
            bridge.call(channel, { progress: chunk.length, progressTotal: received, total, transferSpeed: 0 })
          }
        })
        res.on('error', () => failAndClean('failed to download: connection closed'))
        res.on('aborted', () => failAndClean('failed to download: connection closed'))
        res.pipe(out)
        out.on('finish', () => (res.complete ? done(null) : failAndClean('failed to download: connection closed')))
      })
      request.on('error', (e) => failAndClean(`failed to download: ${e.message}`))
    })
  })
  return plugin
}
