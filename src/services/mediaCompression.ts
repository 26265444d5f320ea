// Making pictures and videos smaller before they are uploaded, and reading what
// the sheets show of them (duration, a poster frame, size and thumb hash).
// Pictures go through one canvas in memory; videos are re-encoded in real time
// while a muted element plays them. The mobile runtime hands videos to its own
// compressor plugin and falls back to the web re-encoding when that fails.
import { registerPlugin, type PluginListenerHandle } from '@capacitor/core'
import { computeThumbHash } from '@/services/thumbHash'
import { bytesToBase64, readNativeFile } from '@/utils/binary'
import { isNativePlatform } from '@/services/platform'

export const IMAGE_MAX_SIDE_PX = 1280
export const IMAGE_QUALITY = 0.8
export const IMAGE_KEEP_AT_MOST_BYTES = 307200
const MEDIA_TIMEOUT_MS = 10000
const PROBE_TIMEOUT_MS = 5000
const RESULT_METADATA_TIMEOUT_MS = 5000
/** A compression whose playback has not moved on for this long has stalled. */
export const VIDEO_STALL_TIMEOUT_MS = 15000
/** How long a duration that the metadata leaves unknown is searched for. */
const DURATION_SEARCH_MS = 3000

export interface CompressImageOptions {
  maxWidth?: number
  maxHeight?: number
  quality?: number
  maxSizeBytes?: number
}

/** Width and height scaled to fit the box, never enlarged. */
export function fitWithin(width: number, height: number, maxWidth: number, maxHeight: number) {
  if (width <= maxWidth && height <= maxHeight) return { width, height }
  const scale = Math.min(maxWidth / width, maxHeight / height)
  return { width: Math.round(width * scale), height: Math.round(height * scale) }
}

// --- animation and transparency ---------------------------------------------------------------

function skipSubBlocks(b: Uint8Array, at: number): number {
  while (at < b.length && b[at] !== 0) at += b[at]! + 1
  return at + 1
}

function gifFrameCount(b: Uint8Array): number {
  if (b.length < 13) return 0
  let at = 13
  if (b[10]! & 0x80) at += 3 << ((b[10]! & 7) + 1)
  let frames = 0
  while (at < b.length) {
    const block = b[at]
    if (block === 0x2c) {
      frames += 1
      if (frames > 1) return frames
      const packed = b[at + 9] ?? 0
      at += 10
      if (packed & 0x80) at += 3 << ((packed & 7) + 1)
      at = skipSubBlocks(b, at + 1)
    } else if (block === 0x21) {
      at = skipSubBlocks(b, at + 2)
    } else break
  }
  return frames
}

function pngIsAnimated(b: Uint8Array): boolean {
  const view = new DataView(b.buffer, b.byteOffset, b.byteLength)
  let at = 8
  while (at + 8 <= b.length) {
    const length = view.getUint32(at)
    const type = String.fromCharCode(b[at + 4]!, b[at + 5]!, b[at + 6]!, b[at + 7]!)
    if (type === 'acTL') return true
    if (type === 'IDAT') return false
    at += 12 + length
  }
  return false
}

function webpIsAnimated(b: Uint8Array): boolean {
  const tag = (at: number) => String.fromCharCode(...b.subarray(at, at + 4))
  return b.length > 20 && tag(0) === 'RIFF' && tag(8) === 'WEBP' && tag(12) === 'VP8X' && (b[20]! & 0x02) !== 0
}

/** Whether a picture has more than one frame (GIF, APNG, animated WebP). */
export function isAnimatedImage(bytes: Uint8Array, type: string): boolean {
  if (type === 'image/gif') return gifFrameCount(bytes) > 1
  if (type === 'image/png' || type === 'image/apng') return pngIsAnimated(bytes)
  if (type === 'image/webp') return webpIsAnimated(bytes)
  return false
}

const ALPHA_TYPES = new Set(['image/png', 'image/webp', 'image/gif', 'image/avif', 'image/heic', 'image/heif'])

function hasTransparency(context: CanvasRenderingContext2D, width: number, height: number): boolean {
  const data = context.getImageData(0, 0, width, height).data
  for (let i = 3; i < data.length; i += 4) if (data[i]! < 255) return true
  return false
}

// --- decoding --------------------------------------------------------------------------------

interface Decoded {
  source: CanvasImageSource
  width: number
  height: number
  release(): void
}

function loadImage(blob: Blob, timeoutMs = 0): Promise<HTMLImageElement> {
  const url = URL.createObjectURL(blob)
  return new Promise<HTMLImageElement>((resolve, reject) => {
    const image = new Image()
    const timer = timeoutMs > 0 ? setTimeout(() => reject(new Error('timed out reading image')), timeoutMs) : null
    image.onload = () => {
      if (timer) clearTimeout(timer)
      resolve(image)
    }
    image.onerror = () => {
      if (timer) clearTimeout(timer)
      reject(new Error('failed to load image'))
    }
    image.src = url
  }).finally(() => URL.revokeObjectURL(url))
}

async function decodeImage(file: Blob): Promise<Decoded> {
  if (typeof createImageBitmap === 'function') {
    try {
      const bitmap = await createImageBitmap(file, { imageOrientation: 'from-image' })
      return { source: bitmap, width: bitmap.width, height: bitmap.height, release: () => bitmap.close() }
    } catch {
      // Not every web view decodes every type this way; the element below is the fallback.
    }
  }
  const image = await loadImage(file)
  return { source: image, width: image.naturalWidth, height: image.naturalHeight, release: () => undefined }
}

function encode(canvas: HTMLCanvasElement, type: string, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality))
}

/**
 * A smaller copy of a picture for sending: fitted into 1280 × 1280 and encoded
 * as JPEG, or as WebP (PNG where WebP cannot be written) when it has transparent
 * pixels. Small pictures, animations and anything that would not get smaller are
 * returned unchanged.
 */
export async function compressImage(file: File | Blob, options: CompressImageOptions = {}): Promise<Blob> {
  const maxWidth = options.maxWidth ?? IMAGE_MAX_SIDE_PX
  const maxHeight = options.maxHeight ?? IMAGE_MAX_SIDE_PX
  const quality = options.quality ?? IMAGE_QUALITY
  const keepAtMost = options.maxSizeBytes ?? IMAGE_KEEP_AT_MOST_BYTES
  const type = file.type.toLowerCase()
  if (!type.startsWith('image/') || file.size <= keepAtMost) return file
  if (['image/gif', 'image/png', 'image/apng', 'image/webp'].includes(type)) {
    if (isAnimatedImage(new Uint8Array(await file.arrayBuffer()), type)) return file
  }
  const decoded = await decodeImage(file)
  const canvas = document.createElement('canvas')
  try {
    const size = fitWithin(decoded.width, decoded.height, maxWidth, maxHeight)
    canvas.width = size.width
    canvas.height = size.height
    const context = canvas.getContext('2d')
    if (!context) return file
    context.drawImage(decoded.source, 0, 0, size.width, size.height)
    let out: Blob | null
    if (ALPHA_TYPES.has(type) && hasTransparency(context, size.width, size.height)) {
      out = await encode(canvas, 'image/webp', quality)
      if (out?.type !== 'image/webp') out = await encode(canvas, 'image/png', quality)
    } else {
      out = await encode(canvas, 'image/jpeg', quality)
    }
    return out && out.size < file.size ? out : file
  } finally {
    decoded.release()
    // Hands the pixels back at once rather than when the element is collected.
    canvas.width = 0
    canvas.height = 0
  }
}

// --- videos ------------------------------------------------------------------------------------

export type VideoQuality = 'low' | 'medium' | 'high'

const PRESETS: Record<VideoQuality, { side: number; bitrate: number }> = {
  low: { side: 360, bitrate: 600000 },
  medium: { side: 480, bitrate: 1200000 },
  high: { side: 720, bitrate: 2500000 },
}

export function getTargetDimensions(width: number, height: number, quality: string) {
  const preset = PRESETS[quality as VideoQuality] ?? PRESETS.high
  const scale = Math.min(1, preset.side / Math.max(width, height))
  const even = (v: number) => Math.round(v * scale) & ~1
  return { width: even(width), height: even(height), bitrate: preset.bitrate }
}

/** Compression stopped because the window went out of sight, where the web view stops drawing frames. */
export class VideoCompressionHiddenError extends Error {
  constructor() {
    super('video compression stopped: the window is hidden')
    this.name = 'VideoCompressionHiddenError'
  }
}

export class VideoCompressionStalledError extends Error {
  constructor() {
    super('video compression stalled: playback stopped moving')
    this.name = 'VideoCompressionStalledError'
  }
}

/** Starts playback, failing when the element neither plays nor refuses in time. */
function playWithin(video: HTMLVideoElement, timeoutMs: number): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new VideoCompressionStalledError()), timeoutMs)
    video.play().then(
      () => {
        clearTimeout(timer)
        resolve()
      },
      (e: unknown) => {
        clearTimeout(timer)
        reject(e)
      },
    )
  })
}

const RECORDER_TYPES = ['video/mp4;codecs=avc1.42E01E', 'video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm']

function videoElement(url: string): HTMLVideoElement {
  const video = document.createElement('video')
  video.muted = true
  video.playsInline = true
  video.preload = 'metadata'
  video.src = url
  return video
}

function loadedMetadata(video: HTMLVideoElement, error: string, timeoutMs = 0): Promise<void> {
  return new Promise((resolve, reject) => {
    if (video.readyState >= 1) return resolve()
    const timer = timeoutMs > 0 ? setTimeout(() => reject(new Error('timed out reading video')), timeoutMs) : null
    video.addEventListener('loadedmetadata', () => {
      if (timer) clearTimeout(timer)
      resolve()
    })
    video.addEventListener('error', () => {
      if (timer) clearTimeout(timer)
      reject(new Error(error))
    })
  })
}

async function readResultMetadata(blob: Blob) {
  const url = URL.createObjectURL(blob)
  const video = videoElement(url)
  try {
    await loadedMetadata(video, 'failed to load video', RESULT_METADATA_TIMEOUT_MS)
    // A recorded WebM names no duration until it is searched for; the limits on
    // a video's length must see the real one, not 0.
    const found = Number.isFinite(video.duration) ? video.duration : await searchDuration(video)
    return { width: video.videoWidth, height: video.videoHeight, duration: Number.isFinite(found) ? found : 0 }
  } catch {
    return { width: 0, height: 0, duration: 0 }
  } finally {
    video.removeAttribute('src')
    URL.revokeObjectURL(url)
  }
}

export interface CompressedVideo {
  file: Blob
  width: number
  height: number
  duration: number
  size: number
}

/**
 * Re-encodes a video while it plays, at the preset's size and bit rate. Its sound
 * goes only into the recording, never to the speakers. Progress runs to 50; the
 * upload reports the other half. The web view stops drawing in a hidden window,
 * so hiding it stops the compression with `VideoCompressionHiddenError`.
 */
export async function compressVideoBlob(
  file: Blob,
  quality: string = 'medium',
  onProgress?: (percent: number) => void,
): Promise<CompressedVideo> {
  if (typeof MediaRecorder === 'undefined') throw new Error('MediaRecorder not supported in this browser')
  if (document.hidden) throw new VideoCompressionHiddenError()
  const url = URL.createObjectURL(file)
  const video = videoElement(url)
  let audio: AudioContext | null = null
  try {
    await loadedMetadata(video, 'failed to load video', MEDIA_TIMEOUT_MS)
    const target = getTargetDimensions(video.videoWidth, video.videoHeight, quality)
    const canvas = document.createElement('canvas')
    canvas.width = target.width
    canvas.height = target.height
    const context = canvas.getContext('2d')
    if (!context) throw new Error('could not get canvas context')
    const stream = canvas.captureStream()
    let soundTrack: MediaStreamTrack | null = null
    try {
      audio = new AudioContext()
      const source = audio.createMediaElementSource(video)
      const sink = audio.createMediaStreamDestination()
      // Into the recording only: the source is not connected to `audio.destination`.
      source.connect(sink)
      if (audio.state === 'suspended') await audio.resume()
      soundTrack = sink.stream.getAudioTracks()[0] ?? null
      if (soundTrack) {
        stream.addTrack(soundTrack)
        video.muted = false
      }
    } catch {
      soundTrack = null
    }
    const mimeType = RECORDER_TYPES.find((t) => MediaRecorder.isTypeSupported?.(t)) ?? ''
    const recorder = new MediaRecorder(stream, {
      ...(mimeType ? { mimeType } : {}),
      videoBitsPerSecond: target.bitrate,
    })
    const chunks: Blob[] = []
    recorder.ondataavailable = (e) => {
      if (e.data.size > 0) chunks.push(e.data)
    }
    try {
      await playWithin(video, VIDEO_STALL_TIMEOUT_MS)
    } catch (e) {
      if (!soundTrack || e instanceof VideoCompressionStalledError) throw e
      stream.removeTrack(soundTrack)
      soundTrack.stop()
      video.muted = true
      await playWithin(video, VIDEO_STALL_TIMEOUT_MS)
    }
    const recorded = await new Promise<Blob>((resolve, reject) => {
      let frame = 0
      let finished = false
      const draw = () => {
        if (finished) return
        if (video.readyState >= 2) context.drawImage(video, 0, 0, target.width, target.height)
        frame = requestAnimationFrame(draw)
      }
      const onTime = () => {
        if (!Number.isFinite(video.duration) || video.duration <= 0) return
        onProgress?.(Math.min(50, Math.round((video.currentTime / video.duration) * 50)))
        if (video.currentTime >= video.duration) finish()
      }
      const onHidden = () => {
        if (document.hidden) finish(new VideoCompressionHiddenError())
      }
      const onVideoError = () => finish(video.error ?? new Error('failed to load video'))
      const cleanUp = () => {
        cancelAnimationFrame(frame)
        video.removeEventListener('timeupdate', onTime)
        video.removeEventListener('ended', onEnded)
        video.removeEventListener('error', onVideoError)
        document.removeEventListener('visibilitychange', onHidden)
        video.pause()
      }
      const onEnded = () => finish()
      // Playback that stops moving (a broken file, a decoder that hangs) would keep
      // the message waiting for ever: give up once nothing has moved for a while.
      let lastTime = -1
      let lastMove = Date.now()
      const watchdog = setInterval(() => {
        if (video.currentTime !== lastTime) {
          lastTime = video.currentTime
          lastMove = Date.now()
        } else if (Date.now() - lastMove >= VIDEO_STALL_TIMEOUT_MS) finish(new VideoCompressionStalledError())
      }, 1000)
      function finish(error?: unknown): void {
        if (finished) return
        finished = true
        clearInterval(watchdog)
        cleanUp()
        if (error !== undefined) {
          recorder.onstop = null
          if (recorder.state !== 'inactive') recorder.stop()
          reject(error)
          return
        }
        if (recorder.state === 'inactive') {
          resolve(new Blob(chunks, { type: recorder.mimeType || mimeType || 'video/webm' }))
          return
        }
        const result = () => resolve(new Blob(chunks, { type: recorder.mimeType || mimeType || 'video/webm' }))
        // A recorder that never reports its stop still hands over what it recorded.
        const late = setTimeout(result, RESULT_METADATA_TIMEOUT_MS)
        recorder.onstop = () => {
          clearTimeout(late)
          result()
        }
        recorder.stop()
      }
      recorder.onerror = (e) =>
        finish(new Error(`MediaRecorder error: ${String((e as { error?: unknown }).error ?? e)}`))
      video.addEventListener('timeupdate', onTime)
      video.addEventListener('ended', onEnded)
      video.addEventListener('error', onVideoError)
      document.addEventListener('visibilitychange', onHidden)
      recorder.start(100)
      draw()
    })
    const meta = await readResultMetadata(recorded)
    return { file: recorded, ...meta, size: recorded.size }
  } finally {
    video.removeAttribute('src')
    URL.revokeObjectURL(url)
    void audio?.close().catch(() => undefined)
  }
}

export interface VideoCompressionResult {
  outputPath: string
  outputFile?: Blob
  width: number
  height: number
  duration: number
  size: number
  mimeType: string
}

interface VideoCompressorPlugin {
  compressVideo(options: { inputPath: string; quality: string; sessionId: string }): Promise<{
    outputPath: string
    width: number
    height: number
    duration: number
    size: number
  }>
  addListener(
    event: 'compressionProgress',
    handler: (e: { sessionId: string; progress: number }) => void,
  ): Promise<PluginListenerHandle>
}

let compressor: VideoCompressorPlugin | null = null
const getCompressor = () => (compressor ??= registerPlugin<VideoCompressorPlugin>('VideoCompressor'))

const randomTag = () => Math.random().toString(36).slice(2, 8).padEnd(6, '0')

export interface CompressVideoRequest {
  inputPath?: string
  inputFile?: Blob
  quality?: string
  onProgress?: (percent: number) => void
}

export async function compressVideoForUpload(input: string | CompressVideoRequest): Promise<VideoCompressionResult> {
  const request: CompressVideoRequest = typeof input === 'string' ? { inputPath: input } : input
  const quality = request.quality ?? 'medium'
  if (!isNativePlatform()) {
    if (!request.inputFile) throw new Error('inputFile is required on web')
    const out = await compressVideoBlob(request.inputFile, quality, request.onProgress)
    return {
      outputPath: '',
      outputFile: out.file,
      width: out.width,
      height: out.height,
      duration: out.duration,
      size: out.size,
      mimeType: out.file.type || 'video/webm',
    }
  }
  const inputPath = request.inputPath
  if (!inputPath) throw new Error('inputPath is required on native')
  const plugin = getCompressor()
  const sessionId = `${Date.now()}-${Math.random().toString(36).slice(2)}`
  let listener: PluginListenerHandle | null = null
  if (request.onProgress) {
    const report = request.onProgress
    listener = await plugin.addListener('compressionProgress', (e) => {
      if (e.sessionId === sessionId) report(e.progress * 100)
    })
  }
  try {
    const out = await plugin.compressVideo({ inputPath, quality, sessionId })
    return { ...out, mimeType: 'video/mp4' }
  } catch (e) {
    if ((e as { code?: unknown })?.code === 'INPUT_UNREADABLE') throw e
    console.warn('[videoCompressor] native compression failed, trying web fallback')
  } finally {
    void listener?.remove()
  }
  console.info('[videoCompressor] falling back to web compression for native file')
  const bytes = await readNativeFile(inputPath, 'video/mp4')
  const out = await compressVideoBlob(bytes, quality, request.onProgress)
  const { Directory, Filesystem } = await import('@capacitor/filesystem')
  const name = `compressed-fallback-${Date.now()}-${randomTag()}.mp4`
  const data = bytesToBase64(new Uint8Array(await out.file.arrayBuffer()))
  const { uri } = await Filesystem.writeFile({ path: name, data, directory: Directory.Cache })
  return {
    outputPath: uri,
    width: out.width,
    height: out.height,
    duration: out.duration,
    size: out.size,
    mimeType: out.file.type || 'video/mp4',
  }
}

/** Deletes a temporary native file; errors are of no interest. */
export async function deleteTempFile(path: string): Promise<void> {
  if (!path) return
  try {
    const { Filesystem } = await import('@capacitor/filesystem')
    await Filesystem.deleteFile({ path })
  } catch {
    // Already gone, or never ours to delete.
  }
}

function nextFrame(video: HTMLVideoElement): Promise<void> {
  const withCallback = video as HTMLVideoElement & { requestVideoFrameCallback?: (cb: () => void) => number }
  if (typeof withCallback.requestVideoFrameCallback === 'function') {
    return new Promise((resolve) => withCallback.requestVideoFrameCallback!(() => resolve()))
  }
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)))
}

/** A JPEG data URL of the frame at `atSeconds` (the first frame by default). */
export async function captureVideoPoster(blob: Blob, atSeconds = 0): Promise<string> {
  const url = URL.createObjectURL(blob)
  const video = videoElement(url)
  try {
    return await new Promise<string>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('timed out reading video')), MEDIA_TIMEOUT_MS)
      const capture = () => {
        void nextFrame(video).then(() => {
          clearTimeout(timer)
          const canvas = document.createElement('canvas')
          canvas.width = video.videoWidth || 320
          canvas.height = video.videoHeight || 240
          const context = canvas.getContext('2d')
          if (!context) return reject(new Error('could not get canvas context'))
          context.drawImage(video, 0, 0, canvas.width, canvas.height)
          resolve(canvas.toDataURL('image/jpeg', 0.7))
        })
      }
      video.addEventListener('error', () => {
        clearTimeout(timer)
        reject(new Error('failed to load video'))
      })
      if (atSeconds <= 0) {
        video.preload = 'auto'
        video.addEventListener('loadeddata', capture, { once: true })
      } else {
        video.addEventListener(
          'loadedmetadata',
          () => {
            video.addEventListener('seeked', capture, { once: true })
            video.currentTime = video.duration < atSeconds ? video.duration / 2 : atSeconds
          },
          { once: true },
        )
      }
      video.load()
    })
  } finally {
    video.removeAttribute('src')
    URL.revokeObjectURL(url)
  }
}

/**
 * Recorded WebM files often carry no duration: the element reports Infinity until
 * it has seen the end. Seeking far past the end makes it find the real one.
 * NaN when it stays unknown.
 */
function searchDuration(video: HTMLVideoElement): Promise<number> {
  return new Promise((resolve) => {
    const done = (value: number) => {
      clearTimeout(timer)
      video.removeEventListener('durationchange', check)
      video.removeEventListener('timeupdate', check)
      video.removeEventListener('seeked', check)
      resolve(value)
    }
    const check = () => {
      if (Number.isFinite(video.duration)) done(video.duration)
    }
    const timer = setTimeout(() => done(NaN), DURATION_SEARCH_MS)
    video.addEventListener('durationchange', check)
    video.addEventListener('timeupdate', check)
    video.addEventListener('seeked', check)
    try {
      video.currentTime = Number.MAX_SAFE_INTEGER
    } catch {
      done(NaN)
    }
  })
}

/** The video's duration in seconds, from its metadata; NaN when the file does not tell. */
export async function readVideoDuration(blob: Blob): Promise<number> {
  const url = URL.createObjectURL(blob)
  const video = videoElement(url)
  try {
    await loadedMetadata(video, 'failed to read video', MEDIA_TIMEOUT_MS)
    if (Number.isFinite(video.duration)) return video.duration
    return await searchDuration(video)
  } finally {
    video.removeAttribute('src')
    URL.revokeObjectURL(url)
  }
}

export interface ImageProbe {
  width?: number
  height?: number
  blurHash?: string
}

/** The picture's size and thumb hash; an empty record when it cannot be read. */
export async function probeImageBlob(blob: Blob): Promise<ImageProbe> {
  try {
    const image = await loadImage(blob, PROBE_TIMEOUT_MS)
    if (!(image.naturalWidth > 0)) return {}
    return {
      width: image.naturalWidth,
      height: image.naturalHeight,
      blurHash: computeThumbHash(image) ?? undefined,
    }
  } catch {
    return {}
  }
}
