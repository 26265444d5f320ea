// Saving a file where the user chooses: the save dialog or share sheet of the
// platform's file store, or on a plain web page the save picker or a link.
import { getErrorMessage } from '@/services/errors'
import type { SaveResult } from '@/data/files/types'
import { fileExtension, withoutBidiControls } from '@/utils/fileNames'
import { getFileStore } from '@/data/downloads/cacheIndex'
import { ensureCachedFile, readRemoteFileBytes } from '@/data/downloads/downloadQueue'
import { extensionForMime } from '@/data/downloads/keys'

const UNSAFE_NAME_CHARS = /[/\\:*?"<>|#\p{Cc}]/gu

/**
 * A file name that is safe to write: no folder part, no reserved or control
 * characters, never hidden, ".", ".." or empty, at most 120 UTF-16 units.
 */
export function sanitizeFileName(name: string, mimeType: string): string {
  const shown = withoutBidiControls(name)
  const base = shown.slice(Math.max(shown.lastIndexOf('/'), shown.lastIndexOf('\\')) + 1)
  // Dots and white space are stripped together, so " .x" cannot end up hidden.
  const cleaned = base
    .replace(UNSAFE_NAME_CHARS, '_')
    .replace(/^[\s.]+/, '')
    .trim()
  if (cleaned !== '') {
    // Never cut between the two halves of a surrogate pair.
    const end = cleaned.length > 120 && /[\uD800-\uDBFF]/.test(cleaned[119]) ? 119 : 120
    return cleaned.slice(0, end)
  }
  return `file${extensionForMime(mimeType) ?? '.bin'}`
}

interface SavePickerHandle {
  name: string
  createWritable(): Promise<{ write(data: Blob): Promise<void>; close(): Promise<void>; abort(): Promise<void> }>
  remove?(): Promise<void>
}

type SavePicker = (options: {
  suggestedName: string
  startIn: string
  id: string
  types?: { description: string; accept: Record<string, string[]> }[]
}) => Promise<SavePickerHandle>

const MIME_FORM = /^[A-Za-z0-9_.+-]+\/[A-Za-z0-9_.+-]+$/

function pickerTypes(safeName: string, mimeType: string): { description: string; accept: Record<string, string[]> }[] {
  if (!MIME_FORM.test(mimeType)) return []
  const ext = safeName.lastIndexOf('.') > 0 ? fileExtension(safeName) : extensionForMime(mimeType)
  return ext ? [{ description: mimeType, accept: { [mimeType]: [ext] } }] : []
}

async function pickSaveTarget(safeName: string, mimeType: string): Promise<SavePickerHandle | 'cancelled' | null> {
  const picker = (window as unknown as { showSaveFilePicker?: SavePicker }).showSaveFilePicker
  if (typeof picker !== 'function') return null
  try {
    const types = pickerTypes(safeName, mimeType)
    return await picker({
      suggestedName: safeName,
      startIn: 'downloads',
      id: 'orvendal-save',
      ...(types.length ? { types } : {}),
    })
  } catch (e) {
    if (e instanceof Error && e.name === 'AbortError') return 'cancelled'
    console.warn('[downloads] save picker unavailable', getErrorMessage(e))
    return null
  }
}

export const LINK_REVOKE_DELAY_MS = 1000

/** Lets the user keep a copy of a file: the save dialog, a share sheet, a save picker or a link download. */
export async function saveFileToUser(
  url: string,
  name: string,
  mimeType: string,
  dialogTitle: string,
  size?: number | null,
): Promise<SaveResult> {
  const safeName = sanitizeFileName(name, mimeType)
  const store = await getFileStore()
  if (store) {
    const entry = await ensureCachedFile(url, { name, mimeType, size: size ?? undefined, priority: 'high' })
    if (entry) return store.saveToUser({ path: entry.path, name: safeName, mimeType, dialogTitle })
    const bytes = await readRemoteFileBytes(url, name, mimeType, size)
    return store.saveToUser({ bytes, name: safeName, mimeType, dialogTitle })
  }
  const picked = await pickSaveTarget(safeName, mimeType)
  if (picked === 'cancelled') return { status: 'cancelled' }
  let bytes: Uint8Array
  try {
    bytes = await readRemoteFileBytes(url, name, mimeType, size)
  } catch (e) {
    if (picked?.remove) await picked.remove().catch(() => {})
    throw e
  }
  const blob = new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeType || 'application/octet-stream' })
  if (picked) {
    const writable = await picked.createWritable()
    try {
      await writable.write(blob)
      await writable.close()
    } catch (e) {
      await writable.abort().catch(() => {})
      throw e
    }
    return { status: 'saved', location: picked.name || safeName }
  }
  const href = URL.createObjectURL(blob)
  const link = document.createElement('a')
  link.href = href
  // The browser makes this name safe for its folder itself; only the disguise is taken off.
  const linkName = withoutBidiControls(name)
  link.download = linkName
  link.rel = 'noopener'
  document.body.appendChild(link)
  link.click()
  link.remove()
  setTimeout(() => URL.revokeObjectURL(href), LINK_REVOKE_DELAY_MS)
  return { status: 'saved', location: linkName }
}
