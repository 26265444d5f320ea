// Thumb hashes: a picture's tiny placeholder as about 25 bytes of base64, made
// when an image is sent and drawn blurred while the real picture loads.
import { rgbaToThumbHash, thumbHashToDataURL } from 'thumbhash'
import { base64ToBytes, bytesToBase64 } from '@/utils/binary'

export const THUMBHASH_MAX_SIDE_PX = 64
export const THUMBHASH_CACHE_SIZE = 200
const THUMBHASH_MIN_BYTES = 17

/** The hash of a loaded picture (scaled down to 64 px, never up), or null. */
export function computeThumbHash(image: HTMLImageElement): string | null {
  try {
    const width = image.naturalWidth || image.width
    const height = image.naturalHeight || image.height
    if (!width || !height) return null
    const scale = Math.min(1, THUMBHASH_MAX_SIDE_PX / Math.max(width, height))
    const w = Math.max(1, Math.round(width * scale))
    const h = Math.max(1, Math.round(height * scale))
    const canvas = document.createElement('canvas')
    canvas.width = w
    canvas.height = h
    const context = canvas.getContext('2d')
    if (!context) return null
    context.drawImage(image, 0, 0, w, h)
    const pixels = context.getImageData(0, 0, w, h).data
    return bytesToBase64(rgbaToThumbHash(w, h, pixels))
  } catch {
    return null
  }
}

export function computeThumbHashFromUrl(url: string): Promise<string | null> {
  if (!url) return Promise.resolve(null)
  return new Promise((resolve) => {
    const image = new Image()
    image.onload = () => resolve(computeThumbHash(image))
    image.onerror = () => resolve(null)
    image.src = url
  })
}

// First in, first out: reading an entry does not keep it longer.
const decoded = new Map<string, string>()

/** The placeholder picture of a hash as a PNG data URL, or null for a hash too short or broken. */
export function thumbHashToDataUrl(hash: string | null | undefined): string | null {
  if (!hash) return null
  const cached = decoded.get(hash)
  if (cached) return cached
  let url: string
  try {
    const bytes = base64ToBytes(hash)
    if (bytes.length < THUMBHASH_MIN_BYTES) return null
    url = thumbHashToDataURL(bytes)
  } catch {
    return null
  }
  if (decoded.size >= THUMBHASH_CACHE_SIZE) decoded.delete(decoded.keys().next().value!)
  decoded.set(hash, url)
  return url
}
