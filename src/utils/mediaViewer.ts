// The media viewer's records and its pure rules: which source a slide plays,
// and how the viewer leaves the screen for each way of closing it.
export interface MediaViewerItem {
  kind: 'image' | 'video'
  /** The remote address. */
  src: string
  /** The cached local copy, when there is one. */
  localSrc?: string | null
  posterSrc?: string | null
  blurHash?: string | null
  name: string
  mimeType: string
  /** Bytes, as the message or card announces it (saving stops there). */
  size?: number | null
  /** Images only. */
  caption?: string | null
}

/** What a screen's viewer layer shows: the gallery with its index, or one file's preview. */
export interface PreviewController {
  readonly mediaItems: readonly MediaViewerItem[]
  readonly mediaIndex: number
  readonly mediaAlt: string
  readonly previewFile: { url: string; name: string; mime_type?: string | null; size?: number | null } | null
  setMediaIndex(index: number): void
  closeMedia(): void
  closeFilePreview(): void
}

export type CloseReason = 'back button' | 'Escape' | 'close button' | 'backdrop click' | 'swipe down'

export const NEIGHBOUR_VIDEOS = 1
export const VIDEO_CONTROLS_PX = 64
export const THROW_SPEED_DIVISOR = 2.6
export const THROWN_MIN_MS = 160
export const THROWN_MAX_MS = 320
export const DROPPED_OFFSET_PX = 32
export const DROPPED_MS = 190
export const EXIT_EASING = 'cubic-bezier(0.4, 0, 1, 1)'
export const BACKDROP_OPACITY = 0.92

/** A video whose local copy is an asset: URL plays from the network (the player cannot load that scheme). */
export function slideSource(item: MediaViewerItem): string {
  const local = item.localSrc || ''
  if (!local) return item.src
  if (item.kind === 'video' && local.startsWith('asset:')) return item.src
  return local
}

export function isRemote(src: string): boolean {
  return /^https?:\/\//i.test(src)
}

export interface ExitMotion {
  from: number
  to: number
  duration: number
}

/** Thrown off the bottom after a swipe, dropped a little for every other way of closing. */
export function exitMotion(reason: CloseReason, dragY: number, windowHeight: number): ExitMotion {
  if (reason === 'swipe down') {
    const duration = Math.min(THROWN_MAX_MS, Math.max(THROWN_MIN_MS, (windowHeight - dragY) / THROW_SPEED_DIVISOR))
    return { from: dragY, to: windowHeight, duration }
  }
  return { from: dragY, to: dragY + DROPPED_OFFSET_PX, duration: DROPPED_MS }
}
