// Files dropped on the shell's window. The web view tells the page that files
// are being dropped but hands it no bytes; the shell sends the drop's paths as an
// event and lets the fs commands read those files until the next drop.
import { toBytes } from '@/data/files/desktop'
import { invoke, listen } from '@/services/shell'
import { fileTypeFor } from '@/services/mediaPicker'

export const SHELL_DROP_EVENT = 'window-files-dropped'
// How far apart the page's drop and the shell's event may arrive, in either order.
const DROP_PAIRING_MS = 1500

export interface DroppedEntry {
  path: string
  name: string
  isDirectory: boolean
  size: number
}

let listening: Promise<unknown> | null = null
let last: { entries: DroppedEntry[]; at: number } | null = null
let waiter: ((entries: DroppedEntry[]) => void) | null = null

/** Starts following the shell's drop events (once per page). */
export function followShellDrops(): void {
  listening ??= listen<DroppedEntry[]>(SHELL_DROP_EVENT, (e) => {
    const entries = Array.isArray(e.payload) ? e.payload : []
    if (waiter) {
      waiter(entries)
      waiter = null
    } else last = { entries, at: Date.now() }
  }).catch((e) => {
    listening = null
    console.warn('[native-file] could not follow dropped files', e)
  })
}

/** The entries of the drop the page just saw: the shell's event that came with it, or null. */
export function takeShellDrop(): Promise<DroppedEntry[] | null> {
  if (last && Date.now() - last.at <= DROP_PAIRING_MS) {
    const { entries } = last
    last = null
    return Promise.resolve(entries)
  }
  last = null
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      waiter = null
      resolve(null)
    }, DROP_PAIRING_MS)
    waiter = (entries) => {
      clearTimeout(timer)
      resolve(entries)
    }
  })
}

/** A dropped file's bytes as a File, typed by its name. */
export async function readDroppedFile(entry: DroppedEntry): Promise<File> {
  const bytes = toBytes(await invoke('plugin:fs|read_file', { path: entry.path, options: {} }))
  return new File([bytes as BlobPart], entry.name, { type: fileTypeFor(entry.name) })
}
