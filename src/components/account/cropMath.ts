// The square photo frame's geometry: an image pixel (x, y) is drawn at
// (tx + x * scale, ty + y * scale) inside a frame `viewport` CSS pixels wide.
// Every transform is clamped so the image always covers the whole frame.

export const PROFILE_PHOTO_OUTPUT_PX = 512
export const PROFILE_PHOTO_QUALITY = 0.85
/** How far past the cover scale the photo may be zoomed. */
export const MAX_ZOOM_FACTOR = 5
export const WHEEL_ZOOM_STEP = 1.1
export const SLIDER_BUTTON_STEP = 10
const SCALE_EPSILON = 0.0001

export interface CropGeometry {
  viewport: number
  naturalWidth: number
  naturalHeight: number
}

export interface CropTransform {
  scale: number
  tx: number
  ty: number
}

export interface CropRect {
  sx: number
  sy: number
  sw: number
  sh: number
}

export function isCropReady(g: CropGeometry): boolean {
  return g.viewport > 0 && g.naturalWidth > 0 && g.naturalHeight > 0
}

/** The smallest scale at which the image covers the frame (1 until measured). */
export function getCoverScale(g: CropGeometry): number {
  if (!isCropReady(g)) return 1
  return Math.max(g.viewport / g.naturalWidth, g.viewport / g.naturalHeight)
}

export function getMaxCropScale(g: CropGeometry): number {
  return getCoverScale(g) * MAX_ZOOM_FACTOR
}

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value))
}

/** The cover scale with the image centred in the frame. */
export function initialCropTransform(g: CropGeometry): CropTransform {
  const scale = getCoverScale(g)
  return {
    scale,
    tx: (g.viewport - g.naturalWidth * scale) / 2,
    ty: (g.viewport - g.naturalHeight * scale) / 2,
  }
}

export function clampCropTransform(t: CropTransform, g: CropGeometry): CropTransform {
  if (!isCropReady(g)) return t
  const scale = clamp(t.scale, getCoverScale(g), getMaxCropScale(g))
  return {
    scale,
    tx: clamp(t.tx, g.viewport - g.naturalWidth * scale, 0),
    ty: clamp(t.ty, g.viewport - g.naturalHeight * scale, 0),
  }
}

/** Zooms by `factor` about the frame point (x, y): the image point under it stays there. */
export function zoomCropTransformAt(t: CropTransform, g: CropGeometry, x: number, y: number, factor: number) {
  if (!Number.isFinite(factor) || factor <= 0) return t
  const scale = clamp(t.scale * factor, getCoverScale(g), getMaxCropScale(g))
  return clampCropTransform(
    { scale, tx: x - ((x - t.tx) / t.scale) * scale, ty: y - ((y - t.ty) / t.scale) * scale },
    g,
  )
}

export function panCropTransform(t: CropTransform, g: CropGeometry, dx: number, dy: number): CropTransform {
  return clampCropTransform({ scale: t.scale, tx: t.tx + dx, ty: t.ty + dy }, g)
}

/** The slider's position 0..100 for a scale. */
export function cropSliderValue(t: CropTransform, g: CropGeometry): number {
  const cover = getCoverScale(g)
  const max = getMaxCropScale(g)
  if (max <= cover) return 0
  return Math.round(100 * clamp((t.scale - cover) / (max - cover), 0, 1))
}

/** The transform for a slider position, zoomed about the frame's centre. */
export function applyCropSlider(t: CropTransform, g: CropGeometry, value: number): CropTransform {
  const cover = getCoverScale(g)
  const target = cover + ((getMaxCropScale(g) - cover) * clamp(value, 0, 100)) / 100
  const centre = g.viewport / 2
  return zoomCropTransformAt(t, g, centre, centre, target / t.scale)
}

export function isAtMinZoom(t: CropTransform, g: CropGeometry): boolean {
  return t.scale <= getCoverScale(g) + SCALE_EPSILON
}

export function isAtMaxZoom(t: CropTransform, g: CropGeometry): boolean {
  return t.scale >= getMaxCropScale(g) - SCALE_EPSILON
}

/** The part of the image the frame shows, in image pixels; the whole image before measuring. */
export function getCropSourceRect(t: CropTransform, g: CropGeometry): CropRect {
  if (!isCropReady(g) || t.scale <= 0) return { sx: 0, sy: 0, sw: g.naturalWidth, sh: g.naturalHeight }
  const side = g.viewport / t.scale
  return { sx: -t.tx / t.scale, sy: -t.ty / t.scale, sw: side, sh: side }
}

export interface PointerPoint {
  x: number
  y: number
}

export function pointerDistance(a: PointerPoint, b: PointerPoint): number {
  return Math.hypot(a.x - b.x, a.y - b.y)
}
