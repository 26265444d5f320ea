// What a message's files are: its attachment list (an album or one mirrored
// file), the kind of each file by MIME type and name, and how its name and size
// read in a file card. Shared by the timeline, the composer, card files and the
// files view.
import { Capacitor } from '@capacitor/core'
import { mediaQueryMatches } from '@/utils/motion'
import { formatFileSize } from '@/utils/text/format'
import type { Attachment, Message } from '@/types/message'
import { withoutBidiControls } from '@/utils/fileNames'

export type FileKind = 'image' | 'video' | 'pdf' | 'sheet' | 'doc'
export type PreviewKind = 'image' | 'video' | 'pdf' | 'text' | 'unsupported'
export type FileFilter = 'all' | 'media' | 'doc'

/** What file events of the timeline carry. */
export interface FileDescriptor {
  url: string
  name: string
  mimeType: string
  thumbnailUrl?: string | null
  size?: number | null
}

export const SHEET_MIME_TYPES: readonly string[] = [
  'text/csv',
  'application/vnd.ms-excel',
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  'application/vnd.oasis.opendocument.spreadsheet',
  'application/vnd.apple.numbers',
]
export const TEXT_PREVIEW_EXTENSIONS: readonly string[] = [
  'txt',
  'md',
  'csv',
  'json',
  'log',
  'xml',
  'yml',
  'yaml',
  'ts',
  'js',
  'sql',
]
export const APK_MIME_TYPE = 'application/vnd.android.package-archive'

/** Tint classes of the file kinds; the classes are the theme's (see the media blocks' styles). */
export const FILE_KIND_COLOR_CLASSES: Readonly<Record<FileKind, string>> = {
  image: 'tint-success',
  video: 'tint-success',
  pdf: 'tint-danger',
  sheet: 'tint-primary',
  doc: 'tint-info',
}

type AttachmentSource = Pick<
  Message,
  | 'attachments'
  | 'file_url'
  | 'file_name'
  | 'file_size'
  | 'file_mime_type'
  | 'file_thumbnail_url'
  | 'file_width'
  | 'file_height'
  | 'file_blur_hash'
>

/** The album's attachments, or the single file mirrored as one attachment. */
export function getMessageAttachments(message: AttachmentSource | null | undefined): Attachment[] {
  if (!message) return []
  if (message.attachments && message.attachments.length > 0) return message.attachments
  if (!message.file_url) return []
  return [
    {
      id: `mirror:${message.file_url}`,
      position: 0,
      url: message.file_url,
      name: message.file_name || 'file',
      size: message.file_size ?? 0,
      mime_type: message.file_mime_type || 'application/octet-stream',
      thumbnail_url: message.file_thumbnail_url ?? null,
      width: message.file_width ?? null,
      height: message.file_height ?? null,
      blur_hash: message.file_blur_hash ?? null,
    },
  ]
}

export function isImageMime(mime: string | null | undefined): boolean {
  return !!mime && mime.startsWith('image/')
}
export function isVideoMime(mime: string | null | undefined): boolean {
  return !!mime && mime.startsWith('video/')
}
export function isMediaMime(mime: string | null | undefined): boolean {
  return isImageMime(mime) || isVideoMime(mime)
}

export function getFileKind(mime: string | null | undefined): FileKind {
  const type = mime ?? ''
  if (isImageMime(type)) return 'image'
  if (isVideoMime(type)) return 'video'
  if (type === 'application/pdf') return 'pdf'
  if (SHEET_MIME_TYPES.includes(type)) return 'sheet'
  return 'doc'
}

export function getImageExtension(mime: string): string {
  if (mime === 'image/jpeg') return 'jpg'
  const subtype = mime.split('/')[1]?.toLowerCase()
  return subtype || 'jpg'
}

const MIME_EXTENSIONS: Readonly<Record<string, string>> = {
  'image/jpeg': 'jpg',
  'video/quicktime': 'mov',
  'video/x-matroska': 'mkv',
  'audio/mpeg': 'mp3',
  'audio/mp4': 'm4a',
  'audio/x-m4a': 'm4a',
}

export function getExtensionForMime(mime: string | null | undefined): string {
  const type = (mime ?? '').split(';')[0]!.trim().toLowerCase()
  const known = MIME_EXTENSIONS[type]
  if (known) return known
  const subtype = type.split('/')[1] ?? ''
  return /^[a-z0-9]+$/.test(subtype) ? subtype : ''
}

export function replaceFileExtension(name: string, mime: string | null | undefined): string {
  const ext = getExtensionForMime(mime)
  if (!ext) return name
  const dot = name.lastIndexOf('.')
  const stem = dot > 0 ? name.slice(0, dot) : name
  return `${stem}.${ext}`
}

/** A name split for showing: without the bidirectional controls that could disguise its extension. */
export function splitFileName(shown: string): { stem: string; ext: string } {
  const name = withoutBidiControls(shown)
  const dot = name.lastIndexOf('.')
  if (dot > 0 && /^[A-Za-z0-9]{1,8}$/.test(name.slice(dot + 1)))
    return { stem: name.slice(0, dot), ext: name.slice(dot) }
  return { stem: name, ext: '' }
}

export function getFileExtension(name: string | null | undefined): string {
  const dot = (name ?? '').lastIndexOf('.')
  return dot < 0 ? '' : name!.slice(dot + 1).toLowerCase()
}

/** "PDF · 1.2 MB": the upper-case extension and the size, the ones that exist. */
export function formatFileTypeAndSize(name: string | null | undefined, size: number | null | undefined): string {
  const ext = splitFileName(name ?? '')
    .ext.slice(1)
    .toUpperCase()
  return [ext, formatFileSize(size)].filter(Boolean).join(' · ')
}

export function matchesFileFilter(mime: string | null | undefined, filter: FileFilter): boolean {
  if (filter === 'all') return true
  return filter === 'media' ? isMediaMime(mime) : !isMediaMime(mime)
}

export function isApkFile(mime: string | null | undefined, name: string | null | undefined): boolean {
  return mime === APK_MIME_TYPE || getFileExtension(name) === 'apk'
}

export function isInstallableApk(mime: string | null | undefined, name: string | null | undefined): boolean {
  return Capacitor.isNativePlatform() && Capacitor.getPlatform() === 'android' && isApkFile(mime, name)
}

/** A mouse or a pen: hover, right clicks and precise drags are available. */
export function hasFinePointer(): boolean {
  return mediaQueryMatches('(pointer: fine)')
}

export function getPreviewKind(mime: string | null | undefined, name: string | null | undefined): PreviewKind {
  const type = mime ?? ''
  if (isImageMime(type)) return 'image'
  if (isVideoMime(type)) return 'video'
  if (type === 'application/pdf') return 'pdf'
  if (type.startsWith('text/') || type === 'application/json') return 'text'
  const ext = getFileExtension(name)
  if (ext === 'pdf') return 'pdf'
  return TEXT_PREVIEW_EXTENSIONS.includes(ext) ? 'text' : 'unsupported'
}

export function canPreviewFile(mime: string | null | undefined, name: string | null | undefined): boolean {
  return getPreviewKind(mime, name) !== 'unsupported'
}

/** Which event a tap on a file asks for: install a package, preview it, or save it. */
export function fileTapAction(
  mime: string | null | undefined,
  name: string | null | undefined,
): 'install-file' | 'open-file' | 'save-file' {
  if (isInstallableApk(mime, name)) return 'install-file'
  return canPreviewFile(mime, name) ? 'open-file' : 'save-file'
}
