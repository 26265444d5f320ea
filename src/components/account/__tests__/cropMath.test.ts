import { describe, expect, it } from 'vitest'
import {
  applyCropSlider,
  clampCropTransform,
  cropSliderValue,
  getCoverScale,
  getCropSourceRect,
  getMaxCropScale,
  initialCropTransform,
  isAtMaxZoom,
  isAtMinZoom,
  panCropTransform,
  zoomCropTransformAt,
  type CropGeometry,
} from '../cropMath'

const landscape: CropGeometry = { viewport: 320, naturalWidth: 4000, naturalHeight: 3000 }
const portrait: CropGeometry = { viewport: 320, naturalWidth: 1000, naturalHeight: 3000 }
const unmeasured: CropGeometry = { viewport: 0, naturalWidth: 4000, naturalHeight: 3000 }
const cover = 320 / 3000

describe('the photo frame', () => {
  it('starts a 4000x3000 photo in a 320 px frame at the cover scale, centred', () => {
    const t = initialCropTransform(landscape)
    expect(t.scale).toBeCloseTo(cover)
    expect(t.tx).toBeCloseTo(-(4000 * cover - 320) / 2)
    expect(t.ty).toBeCloseTo(0)
    expect(getMaxCropScale(landscape)).toBeCloseTo(cover * 5)
  })

  it.each([
    ['landscape', landscape, 320 / 3000],
    ['portrait', portrait, 320 / 1000],
    ['not measured', unmeasured, 1],
  ])('takes the cover scale of a %s photo', (_name, g, expected) => {
    expect(getCoverScale(g)).toBeCloseTo(expected)
  })

  it.each([
    ['zoomed far in', { scale: 10, tx: 0, ty: 0 }, { scale: cover * 5, tx: 0, ty: 0 }],
    ['zoomed out below cover', { scale: 0.01, tx: 0, ty: 0 }, { scale: cover, tx: 0, ty: 0 }],
    ['panned right past the edge', { scale: cover, tx: 50, ty: 0 }, { scale: cover, tx: 0, ty: 0 }],
    ['panned left past the edge', { scale: cover, tx: -1000, ty: 0 }, { scale: cover, tx: 320 - 4000 * cover, ty: 0 }],
    ['panned down past the edge', { scale: cover, tx: -10, ty: 40 }, { scale: cover, tx: -10, ty: 0 }],
  ])('clamps a transform %s', (_name, given, expected) => {
    const t = clampCropTransform(given, landscape)
    expect(t.scale).toBeCloseTo(expected.scale)
    expect(t.tx).toBeCloseTo(expected.tx)
    expect(t.ty).toBeCloseTo(expected.ty)
  })

  it('never uncovers the frame however far it is panned or zoomed', () => {
    let t = initialCropTransform(landscape)
    const moves: [number, number, number][] = [
      [900, 900, 1],
      [-5000, -5000, 3],
      [10, -10, 0.2],
      [-300, 700, 7],
    ]
    for (const [dx, dy, factor] of moves) {
      t = zoomCropTransformAt(panCropTransform(t, landscape, dx, dy), landscape, 100, 200, factor)
      expect(t.tx).toBeLessThanOrEqual(0)
      expect(t.ty).toBeLessThanOrEqual(0)
      expect(t.tx + 4000 * t.scale).toBeGreaterThanOrEqual(320 - 1e-9)
      expect(t.ty + 3000 * t.scale).toBeGreaterThanOrEqual(320 - 1e-9)
    }
  })

  it('keeps the image point under the pointer while zooming', () => {
    const start = initialCropTransform(landscape)
    const t = zoomCropTransformAt(start, landscape, 160, 160, 2)
    const imageX = (160 - start.tx) / start.scale
    expect(t.tx + imageX * t.scale).toBeCloseTo(160)
  })

  it.each([Number.NaN, Infinity, 0, -2])('ignores a zoom factor of %s', (factor) => {
    const t = initialCropTransform(landscape)
    expect(zoomCropTransformAt(t, landscape, 10, 10, factor)).toEqual(t)
  })

  it.each([
    [0, cover],
    [50, cover + (cover * 4) / 2],
    [100, cover * 5],
  ])('maps the slider at %i to its scale and back', (value, scale) => {
    const t = applyCropSlider(initialCropTransform(landscape), landscape, value)
    expect(t.scale).toBeCloseTo(scale)
    expect(cropSliderValue(t, landscape)).toBe(value)
  })

  it('shows the whole short side with the slider at 0, and marks both ends', () => {
    const zoomed = applyCropSlider(initialCropTransform(landscape), landscape, 70)
    const back = applyCropSlider(zoomed, landscape, 0)
    const rect = getCropSourceRect(back, landscape)
    expect(rect.sh).toBeCloseTo(3000)
    expect(rect.sy).toBeCloseTo(0)
    expect(isAtMinZoom(back, landscape)).toBe(true)
    expect(isAtMaxZoom(applyCropSlider(back, landscape, 100), landscape)).toBe(true)
  })

  it('reads the slider as 0 when the photo cannot zoom', () => {
    expect(cropSliderValue({ scale: 1, tx: 0, ty: 0 }, unmeasured)).toBe(0)
  })

  it.each([
    ['the centred start', landscape, initialCropTransform(landscape), { sx: 500, sy: 0, sw: 3000, sh: 3000 }],
    ['before measuring', unmeasured, { scale: 1, tx: 0, ty: 0 }, { sx: 0, sy: 0, sw: 4000, sh: 3000 }],
  ])('crops the source rectangle of %s', (_name, g, t, expected) => {
    const rect = getCropSourceRect(t, g)
    for (const k of ['sx', 'sy', 'sw', 'sh'] as const) expect(rect[k]).toBeCloseTo(expected[k])
  })
})
