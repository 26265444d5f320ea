import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  compressImage,
  compressVideoBlob,
  fitWithin,
  getTargetDimensions,
  isAnimatedImage,
  readVideoDuration,
  VIDEO_STALL_TIMEOUT_MS,
} from '@/services/mediaCompression'
import { fileTypeFor, isPickerCancelled } from '@/services/mediaPicker'

describe('picture and video sizes', () => {
  it.each([
    [4000, 3000, 1280, 960],
    [1000, 3000, 427, 1280],
    [1280, 1280, 1280, 1280],
    [1281, 10, 1280, 10],
    [640, 480, 640, 480],
  ])('a %i × %i picture fits as %i × %i', (w, h, ew, eh) => {
    expect(fitWithin(w, h, 1280, 1280)).toEqual({ width: ew, height: eh })
  })

  it.each([
    [1920, 1080, 'medium', { width: 480, height: 270, bitrate: 1200000 }],
    [320, 240, 'high', { width: 320, height: 240, bitrate: 2500000 }],
    [1281, 721, 'high', { width: 720, height: 404, bitrate: 2500000 }],
    [1080, 1920, 'low', { width: 202, height: 360, bitrate: 600000 }],
    [1920, 1080, 'ultra', { width: 720, height: 404, bitrate: 2500000 }],
  ])('a %i × %i video at %s', (w, h, quality, expected) => {
    expect(getTargetDimensions(w, h, quality)).toEqual(expected)
  })
})

describe('picker cancellation and file types', () => {
  it.each([
    [{ code: 'OS-PLUG-CAMR-0020', message: 'whatever' }, true],
    [new Error('User cancelled photos app'), true],
    [new Error('Canceled'), true],
    ['The process was canceled by the user', true],
    [{ message: 'PICKER CANCELED' }, true],
    [new Error('No image picked'), false],
    [{ code: 'OS-PLUG-CAMR-0003' }, false],
    [null, false],
    [undefined, false],
  ])('%o is a cancellation: %s', (error, expected) => {
    expect(isPickerCancelled(error)).toBe(expected)
  })

  it.each([
    ['REPORT.PDF', 'application/octet-stream', 'application/pdf'],
    ['notes.txt', '', 'text/plain'],
    ['photo.HEIC', '', 'image/heic'],
    ['clip.mov', 'video/quicktime', 'video/quicktime'],
    ['archive.tar.gz', '', 'application/octet-stream'],
    ['no-extension', '', 'application/octet-stream'],
    ['weird.abcdefghi', '', 'application/octet-stream'],
  ])('%s picked as %o is sent as %s', (name, picked, expected) => {
    expect(fileTypeFor(name, picked)).toBe(expected)
  })
})

// --- picture fixtures ----------------------------------------------------------------

function gif(frames: number): Uint8Array {
  const head = [...'GIF89a'].map((c) => c.charCodeAt(0))
  const screen = [2, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255] // two-colour global table
  const frame = [0x21, 0xf9, 4, 0, 10, 0, 0, 0, 0x2c, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 2, 0x4c, 0x01, 0]
  return Uint8Array.from([...head, ...screen, ...Array.from({ length: frames }, () => frame).flat(), 0x3b])
}

function png(chunks: string[]): Uint8Array {
  const out = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]
  for (const type of chunks) {
    const data = type === 'IHDR' ? new Array(13).fill(0) : type === 'acTL' ? new Array(8).fill(0) : [1, 2, 3]
    out.push(0, 0, 0, data.length, ...[...type].map((c) => c.charCodeAt(0)), ...data, 0, 0, 0, 0)
  }
  return Uint8Array.from(out)
}

function webp(animated: boolean): Uint8Array {
  const tag = (s: string) => [...s].map((c) => c.charCodeAt(0))
  return Uint8Array.from([
    ...tag('RIFF'),
    0,
    0,
    0,
    0,
    ...tag('WEBP'),
    ...tag('VP8X'),
    10,
    0,
    0,
    0,
    animated ? 0x12 : 0x10,
    0,
    0,
    0,
  ])
}

describe('animated pictures', () => {
  it.each([
    ['one-frame GIF', gif(1), 'image/gif', false],
    ['two-frame GIF', gif(2), 'image/gif', true],
    ['plain PNG', png(['IHDR', 'IDAT', 'IEND']), 'image/png', false],
    ['animated PNG', png(['IHDR', 'acTL', 'IDAT', 'IEND']), 'image/png', true],
    ['still WebP', webp(false), 'image/webp', false],
    ['animated WebP', webp(true), 'image/webp', true],
    ['truncated GIF', gif(2).subarray(0, 8), 'image/gif', false],
  ])('%s', (_, bytes, type, expected) => {
    expect(isAnimatedImage(bytes, type)).toBe(expected)
  })
})

// --- compressImage over a stand-in canvas --------------------------------------------------

interface CanvasWorld {
  width: number
  height: number
  alpha: number
  webpWriter: boolean
  outBytes: number
  drawnAt?: { width: number; height: number }
  decoded: number
}

let world: CanvasWorld

beforeEach(() => {
  world = { width: 4000, height: 3000, alpha: 255, webpWriter: true, outBytes: 100_000, decoded: 0 }
  vi.stubGlobal(
    'createImageBitmap',
    vi.fn(async () => {
      world.decoded += 1
      return { width: world.width, height: world.height, close: () => undefined }
    }),
  )
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    const size = () => ({ width: this.width, height: this.height })
    return {
      drawImage: () => (world.drawnAt = size()),
      getImageData: (_x: number, _y: number, w: number, h: number) => {
        const data = new Uint8ClampedArray(w * h * 4).fill(255)
        data[data.length - 1] = world.alpha
        return { data }
      },
    } as unknown as CanvasRenderingContext2D
  })
  vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((done, type) => {
    const written = type === 'image/webp' && !world.webpWriter ? 'image/png' : (type ?? 'image/png')
    done(new Blob([new Uint8Array(world.outBytes)], { type: written }))
  })
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const picture = (bytes: number | Uint8Array, type: string, name = 'p') =>
  new File([typeof bytes === 'number' ? new Uint8Array(bytes) : (bytes as BlobPart)], name, { type })

describe('compressImage', () => {
  it('leaves small pictures, other files and animations alone without decoding them', async () => {
    const animated = new Uint8Array(400_000)
    animated.set(gif(2))
    for (const file of [
      picture(307_200, 'image/jpeg'),
      picture(5_000_000, 'application/pdf'),
      picture(animated, 'image/gif'),
    ]) {
      expect(await compressImage(file)).toBe(file)
    }
    expect(world.decoded).toBe(0)
  })

  it.each([
    ['an opaque JPEG one byte over the limit', 'image/jpeg', 255, true, 'image/jpeg'],
    ['an opaque PNG', 'image/png', 255, true, 'image/jpeg'],
    ['a PNG with transparent pixels', 'image/png', 0, true, 'image/webp'],
    ['a transparent PNG where WebP cannot be written', 'image/png', 10, false, 'image/png'],
    ['a transparent still GIF', 'image/gif', 0, true, 'image/webp'],
    ['a JPEG (no alpha to keep)', 'image/jpeg', 0, true, 'image/jpeg'],
  ])('%s is fitted to 1280 px and re-encoded', async (_, type, alpha, webpWriter, expected) => {
    Object.assign(world, { alpha, webpWriter })
    const source = type === 'image/gif' ? gif(1) : new Uint8Array(307_201)
    const padded = new Uint8Array(307_201)
    padded.set(source)
    const out = await compressImage(picture(padded, type))
    expect(out.type).toBe(expected)
    expect(world.drawnAt).toEqual({ width: 1280, height: 960 })
  })

  it('keeps the original when the copy would not be smaller', async () => {
    world.outBytes = 400_000
    const file = picture(400_000, 'image/jpeg')
    expect(await compressImage(file)).toBe(file)
  })
})

// A video element that plays by the test's hand: `duration` as its metadata gives
// it, `seekTo` the length the element finds once asked to seek past the end, and
// playback that moves only when `advance` is called.
class FakeVideo extends EventTarget {
  muted = false
  playsInline = false
  preload = ''
  readyState = 0
  videoWidth = 640
  videoHeight = 360
  error: unknown = null
  private time = 0
  constructor(
    public duration: number,
    private seekTo: number | null,
  ) {
    super()
  }
  set src(_: string) {
    setTimeout(() => {
      this.readyState = 4
      this.dispatchEvent(new Event('loadedmetadata'))
    }, 0)
  }
  get currentTime() {
    return this.time
  }
  set currentTime(t: number) {
    if (t > 1e9 && this.seekTo !== null) {
      this.duration = this.seekTo
      setTimeout(() => this.dispatchEvent(new Event('durationchange')), 0)
    }
  }
  advance(seconds: number) {
    this.time += seconds
    this.dispatchEvent(new Event('timeupdate'))
  }
  play = () => Promise.resolve()
  pause() {}
  removeAttribute() {}
}

describe('videos', () => {
  let video: FakeVideo
  /** Elements handed out before `video`, in order (the source, then the result, ...). */
  let queued: FakeVideo[] = []
  beforeEach(() => {
    vi.useFakeTimers()
    queued = []
    const create = document.createElement.bind(document)
    vi.spyOn(document, 'createElement').mockImplementation(((tag: string) =>
      tag === 'video'
        ? ((queued.shift() ?? video) as unknown as HTMLElement)
        : create(tag)) as typeof document.createElement)
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:v', revokeObjectURL: () => {} }))
  })
  afterEach(() => {
    vi.useRealTimers()
    vi.unstubAllGlobals()
    vi.restoreAllMocks()
  })

  it.each([
    ['a length in its metadata', 12, null, 12],
    ['no length (a recorded WebM) that seeking finds', Infinity, 42.5, 42.5],
    ['no length at all: unknown, not too long', Infinity, null, NaN],
  ])('readVideoDuration of a video with %s', async (_, duration, found, expected) => {
    video = new FakeVideo(duration, found)
    const read = readVideoDuration(new Blob())
    await vi.advanceTimersByTimeAsync(5000)
    expect(await read).toBe(expected)
  })

  it('measures a compressed WebM that names no duration by seeking past its end', async () => {
    const source = new FakeVideo(4, null)
    // What the recorder made: no length in its metadata until it is searched for.
    video = new FakeVideo(Infinity, 4.2)
    queued = [source]
    const recorder = {
      state: 'inactive',
      mimeType: 'video/webm',
      onstop: null as null | (() => void),
      ondataavailable: null as null | ((e: { data: Blob }) => void),
      start: vi.fn(() => {
        recorder.state = 'recording'
      }),
      stop: vi.fn(() => {
        recorder.state = 'inactive'
        recorder.ondataavailable?.({ data: new Blob(['webm']) })
        recorder.onstop?.()
      }),
    }
    vi.stubGlobal(
      'MediaRecorder',
      Object.assign(
        vi.fn(function () {
          return recorder
        }),
        { isTypeSupported: (t: string) => t === 'video/webm' },
      ),
    )
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({
      drawImage: () => {},
    } as unknown as CanvasRenderingContext2D)
    Object.assign(HTMLCanvasElement.prototype, { captureStream: () => ({ addTrack() {}, removeTrack() {} }) })
    const result = compressVideoBlob(new Blob(['src']))
    await vi.advanceTimersByTimeAsync(100)
    source.advance(4)
    await vi.advanceTimersByTimeAsync(5000)
    expect(await result).toMatchObject({ duration: 4.2, width: 640, height: 360, size: 4 })
  })

  it('a compression whose playback stops moving ends with an error instead of waiting for ever', async () => {
    video = new FakeVideo(20, null)
    const recorder = { state: 'inactive', start: vi.fn(() => (recorder.state = 'recording')), stop: vi.fn() }
    vi.stubGlobal(
      'MediaRecorder',
      Object.assign(
        vi.fn(function () {
          return recorder
        }),
        { isTypeSupported: () => false },
      ),
    )
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({
      drawImage: () => {},
    } as unknown as CanvasRenderingContext2D)
    Object.assign(HTMLCanvasElement.prototype, { captureStream: () => ({ addTrack() {}, removeTrack() {} }) })
    const outcome = compressVideoBlob(new Blob()).then(
      () => 'finished',
      (e: Error) => e.name,
    )
    await vi.advanceTimersByTimeAsync(1000)
    video.advance(3)
    await vi.advanceTimersByTimeAsync(VIDEO_STALL_TIMEOUT_MS - 2000)
    video.advance(1)
    // Still moving: no verdict yet.
    await vi.advanceTimersByTimeAsync(VIDEO_STALL_TIMEOUT_MS - 2000)
    expect(recorder.stop).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(3000)
    expect(await outcome).toBe('VideoCompressionStalledError')
    expect(recorder.stop).toHaveBeenCalledOnce()
  })
})
