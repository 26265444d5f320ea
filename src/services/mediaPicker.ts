// Choosing pictures, videos and files. In the shell and the plain web a hidden
// file input is added for the one pick and removed afterwards (in the shell it
// opens the desktop's own file dialog); in the mobile runtime the gallery and the
// file picker plugins choose. Cancelling gives nothing, never an error.
import { registerPlugin } from '@capacitor/core'
import { readNativeFile } from '@/utils/binary'
import { isNativePlatform } from '@/services/platform'
import { getImageExtension } from '@/utils/timeline/files'

export const MAX_PHOTOS_PER_PICK = 10
const OCTET_STREAM = 'application/octet-stream'

export const IMAGE_TYPES: Readonly<Record<string, string>> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  heic: 'image/heic',
  heif: 'image/heif',
}

export const FILE_TYPES: Readonly<Record<string, string>> = {
  ...IMAGE_TYPES,
  pdf: 'application/pdf',
  doc: 'application/msword',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xls: 'application/vnd.ms-excel',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  ppt: 'application/vnd.ms-powerpoint',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  txt: 'text/plain',
  csv: 'text/csv',
  json: 'application/json',
  zip: 'application/zip',
  mp3: 'audio/mpeg',
  mp4: 'video/mp4',
}

export class NotAnImageError extends Error {
  constructor() {
    super('selected file is not an image')
    this.name = 'NotAnImageError'
  }
}

const CANCEL_PATTERN = /cancel(?:led|ed)|process was canceled/i

/** Whether a chooser's error means the user backed out. */
export function isPickerCancelled(error: unknown): boolean {
  if (error === null || error === undefined) return false
  if (typeof error === 'object' && (error as { code?: unknown }).code === 'OS-PLUG-CAMR-0020') return true
  const message =
    typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string'
      ? (error as { message: string }).message
      : String(error)
  return CANCEL_PATTERN.test(message)
}

/** The type of a picked file: its own unless missing or generic, else by its name's extension. */
export function fileTypeFor(name: string, pickedType?: string | null): string {
  if (pickedType && pickedType !== OCTET_STREAM) return pickedType
  const ext = /\.([A-Za-z0-9]{1,8})$/.exec(name)?.[1]?.toLowerCase()
  return (ext && FILE_TYPES[ext]) || OCTET_STREAM
}

// --- the file input of the shell and the web -------------------------------------------

function pickWithInput(accept: string, multiple: boolean): Promise<File[]> {
  return new Promise((resolve) => {
    const input = document.createElement('input')
    input.type = 'file'
    if (accept) input.accept = accept
    input.multiple = multiple
    input.hidden = true
    const finish = (files: File[]) => {
      input.remove()
      resolve(files)
    }
    input.addEventListener('change', () => finish(Array.from(input.files ?? [])))
    input.addEventListener('cancel', () => finish([]))
    document.body.append(input)
    input.click()
  })
}

// --- the mobile runtime's choosers (their native side is outside this program) -----------

interface GalleryPhoto {
  path?: string
  webPath?: string
  format?: string
  exif?: unknown
}
interface GalleryVideo {
  path?: string
  webPath?: string
  name?: string
  duration?: number
  size?: number
  thumbnail?: string
}
interface CameraPlugin {
  pickImages(options: { limit: number; quality?: number; includeMetadata?: boolean }): Promise<{ photos: GalleryPhoto[] }>
  pickVideos(options: { limit: number; includeMetadata?: boolean }): Promise<{ videos: GalleryVideo[] }>
}
interface PickedFile {
  name?: string
  mimeType?: string
  path?: string
  blob?: Blob
  data?: string
}
interface FilePickerPlugin {
  pickFiles(options: { limit: number; readData: boolean }): Promise<{ files: PickedFile[] }>
}
interface StagingFilesystem {
  copy(options: { from: string; to: string; toDirectory: string }): Promise<{ uri: string }>
}

let camera: CameraPlugin | null = null
let filePicker: FilePickerPlugin | null = null
const getCamera = () => (camera ??= registerPlugin<CameraPlugin>('Camera'))
const getFilePicker = () => (filePicker ??= registerPlugin<FilePickerPlugin>('FilePicker'))

async function galleryPhotoToFile(photo: GalleryPhoto, index: number): Promise<File> {
  const path = photo.path || photo.webPath
  if (!path) throw new Error('selected photo has no path')
  const format = (photo.format ?? '').toLowerCase()
  const tableType = IMAGE_TYPES[format]
  const blob = await readNativeFile(path, tableType)
  console.info('[mediaPicker] photo picked', { format, size: blob.size })
  const type = blob.type.startsWith('image/') ? blob.type : tableType || 'image/jpeg'
  return new File([blob], `photo-${Date.now()}-${index}.${getImageExtension(type)}`, { type })
}

// --- the choosers ----------------------------------------------------------------------------

/** One picture file, or null when the user cancelled. */
export async function pickSinglePhoto(): Promise<File | null> {
  if (isNativePlatform()) {
    try {
      const { photos } = await getCamera().pickImages({ limit: 1, includeMetadata: true })
      return photos[0] ? await galleryPhotoToFile(photos[0], 0) : null
    } catch (e) {
      if (isPickerCancelled(e)) return null
      throw e
    }
  }
  const [file] = await pickWithInput('image/*', false)
  if (!file) return null
  if (!file.type.startsWith('image/')) throw new NotAnImageError()
  return file
}

/** Up to `limit` pictures; an empty list when the user cancelled. */
export async function pickPhotos(limit = MAX_PHOTOS_PER_PICK): Promise<File[]> {
  if (!isNativePlatform()) {
    return (await pickWithInput('image/*', true)).filter((f) => f.type.startsWith('image/'))
  }
  try {
    const { photos } = await getCamera().pickImages({ limit, includeMetadata: true })
    const read = await Promise.allSettled(photos.map((p, i) => galleryPhotoToFile(p, i)))
    return read.flatMap((r) => {
      if (r.status === 'fulfilled') return [r.value]
      console.warn('[mediaPicker] skipped an unreadable photo')
      return []
    })
  } catch (e) {
    if (isPickerCancelled(e)) return []
    throw e
  }
}

/** One file of any kind, or null when the user cancelled. */
export async function pickFile(): Promise<File | null> {
  if (!isNativePlatform()) {
    const [file] = await pickWithInput('', false)
    return file ? withFileType(file) : null
  }
  try {
    const { files } = await getFilePicker().pickFiles({ limit: 1, readData: false })
    const picked = files[0]
    if (!picked) return null
    const name = picked.name || `file-${Date.now()}`
    const type = fileTypeFor(name, picked.mimeType)
    if (picked.blob) return new File([picked.blob], name, { type })
    if (!picked.path) throw new Error('selected file has no path')
    return new File([await readNativeFile(picked.path, type)], name, { type })
  } catch (e) {
    if (isPickerCancelled(e)) return null
    throw e
  }
}

/** A file whose type the browser left empty or generic gets the one its extension names. */
export function withFileType(file: File): File {
  const type = fileTypeFor(file.name, file.type)
  return type === file.type ? file : new File([file], file.name, { type, lastModified: file.lastModified })
}

export interface PickedNativeVideo {
  path: string
  duration: number
  size: number
  thumbnail: string
  staged: boolean
}

/** One gallery video (mobile runtime), staged as a copy in the app's cache when possible. */
export async function pickVideo(fs?: StagingFilesystem): Promise<PickedNativeVideo> {
  const { videos } = await getCamera().pickVideos({ limit: 1, includeMetadata: true })
  const video = videos[0]
  if (!video) throw new Error('no video selected')
  if (!video.path) throw new Error('selected video has no native path')
  console.info('[videoCompressor] video picked', { uri: video.path })
  const base = { duration: video.duration ?? 0, size: video.size ?? 0, thumbnail: video.thumbnail ?? '' }
  const ext = /(\.[A-Za-z0-9]{1,8})$/.exec(video.name ?? '')?.[1] ?? '.mp4'
  const staged = `picked-${Date.now()}-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}${ext}`
  try {
    const filesystem = fs ?? (await import('@capacitor/filesystem')).Filesystem
    const { uri } = await filesystem.copy({ from: video.path, to: staged, toDirectory: 'CACHE' as never })
    return { ...base, path: uri, staged: true }
  } catch {
    console.warn('[videoCompressor] failed to stage picked video')
    return { ...base, path: video.path, staged: false }
  }
}

let cardFileCounter = 0

/** The temporary id of a card attachment. */
export function nextCardFileId(): string {
  cardFileCounter += 1
  return `card-file-${Date.now()}-${cardFileCounter}`
}
