// Files dragged onto a conversation: the overlay while they hover, and what was
// dropped, split into files and folders. Drags of anything but files are left to
// the page. In the shell the drop's bytes come through the shell (its drop event
// and the fs commands), since the web view hands the page none.
import { onScopeDispose, ref } from 'vue'
import { followShellDrops, readDroppedFile, takeShellDrop } from '@/data/files/droppedFiles'
import { isDesktopShell } from '@/services/platform'

export interface DroppedFiles {
  files: File[]
  folders: string[]
}

export interface FileDropZoneOptions {
  enabled: () => boolean
  onDrop: (dropped: DroppedFiles) => void
}

const WATCHDOG_EVERY_MS = 250
const SILENT_DRAG_MS = 500

// The shell's web view presents files from the desktop as a list of URIs, without
// "Files"; the shell's own drop event then says which of them are local files.
function carriesFiles(e: DragEvent, inShell: boolean): boolean {
  const types = Array.from(e.dataTransfer?.types ?? [])
  return types.includes('Files') || (inShell && types.includes('text/uri-list'))
}

/** The dropped items as files and folders (by name), from what the page itself received. */
export function splitDropped(transfer: DataTransfer | null): DroppedFiles {
  const out: DroppedFiles = { files: [], folders: [] }
  if (!transfer) return out
  const items = Array.from(transfer.items ?? []).filter((i) => i.kind === 'file')
  if (items.length === 0) {
    for (const f of Array.from(transfer.files ?? [])) {
      if (f.type === '' && f.size === 0) out.folders.push(f.name)
      else out.files.push(f)
    }
    return out
  }
  for (const item of items) {
    const entry = typeof item.webkitGetAsEntry === 'function' ? item.webkitGetAsEntry() : null
    const file = item.getAsFile()
    if (entry?.isDirectory) out.folders.push(entry.name)
    else if (!entry && file && file.type === '' && file.size === 0) out.folders.push(file.name)
    else if (file) out.files.push(file)
  }
  return out
}

async function fromShell(): Promise<DroppedFiles> {
  const out: DroppedFiles = { files: [], folders: [] }
  const entries = await takeShellDrop()
  for (const entry of entries ?? []) {
    if (entry.isDirectory) {
      out.folders.push(entry.name)
      continue
    }
    try {
      out.files.push(await readDroppedFile(entry))
    } catch (e) {
      console.warn('[native-file] could not read a dropped file', e)
    }
  }
  return out
}

export function useFileDropZone({ enabled, onDrop }: FileDropZoneOptions) {
  const active = ref(false)
  const inShell = isDesktopShell()
  if (inShell) followShellDrops()
  let depth = 0
  let lastEventAt = 0
  let watchdog: ReturnType<typeof setInterval> | null = null

  function stopWatchdog(): void {
    if (watchdog !== null) clearInterval(watchdog)
    watchdog = null
  }

  function hide(): void {
    active.value = false
    depth = 0
    stopWatchdog()
  }

  function dragenter(e: DragEvent): void {
    if (!carriesFiles(e, inShell)) return
    e.preventDefault()
    depth += 1
    lastEventAt = Date.now()
    if (!enabled()) return
    active.value = true
    // A drag whose events stop (the pointer left the window abruptly) never says so.
    if (watchdog === null) {
      watchdog = setInterval(() => {
        if (Date.now() - lastEventAt > SILENT_DRAG_MS) hide()
      }, WATCHDOG_EVERY_MS)
    }
  }

  function dragover(e: DragEvent): void {
    if (!carriesFiles(e, inShell)) return
    lastEventAt = Date.now()
    e.preventDefault()
    if (e.dataTransfer) e.dataTransfer.dropEffect = enabled() ? 'copy' : 'none'
  }

  function dragleave(e: DragEvent): void {
    if (!carriesFiles(e, inShell)) return
    if (!e.relatedTarget) {
      hide()
      return
    }
    depth = Math.max(0, depth - 1)
    if (depth === 0) hide()
  }

  async function drop(e: DragEvent): Promise<void> {
    if (!carriesFiles(e, inShell)) return
    e.preventDefault()
    hide()
    if (!enabled()) return
    let dropped = splitDropped(e.dataTransfer)
    if (inShell && dropped.files.length === 0 && dropped.folders.length === 0) dropped = await fromShell()
    if (dropped.files.length === 0 && dropped.folders.length === 0) return
    onDrop(dropped)
  }

  onScopeDispose(stopWatchdog)

  return {
    active,
    handlers: {
      dragenter,
      dragover,
      dragleave,
      drop: (e: DragEvent) => void drop(e),
    },
  }
}
