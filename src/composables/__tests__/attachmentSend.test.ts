import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mountMessage } from '@/components/message/__tests__/mountMessage'
import { useSnackbarStore } from '@/stores/snackbar'
import {
  splitPickedFiles,
  useAttachmentSend,
  videoLimitError,
  type AttachmentSend,
} from '@/composables/conversation/attachmentSend'
import { useChatStore } from '@/stores/chat'

const media = vi.hoisted(() => ({
  compressImage: vi.fn(async (f: Blob) => f),
  readVideoDuration: vi.fn(async () => 10),
  captureVideoPoster: vi.fn(async () => 'data:image/jpeg;base64,AAAA'),
  probeImageBlob: vi.fn(async () => ({})),
  compressVideoForUpload: vi.fn(),
  deleteTempFile: vi.fn(async () => undefined),
}))
vi.mock('@/services/mediaCompression', () => media)
vi.mock('@/data/uploads/endpoints', () => ({ uploadFile: vi.fn(async () => ({ url: 'http://media/thumb.jpg' })) }))

const MIB = 1024 * 1024
const file = (name: string, type: string, size = 10) => new File([new Uint8Array(size)], name, { type })
const pictures = (n: number) => Array.from({ length: n }, (_, i) => file(`p${i}.jpg`, 'image/jpeg'))
const videos = (n: number) => Array.from({ length: n }, (_, i) => file(`v${i}.mp4`, 'video/mp4'))

describe('what a pick or drop keeps', () => {
  it.each([
    ['12 pictures and 1 video', [...pictures(12), ...videos(1)], { files: 10, video: false, skipped: 3 }],
    ['only 3 videos', videos(3), { files: 0, video: true, skipped: 2 }],
    ['a video among 2 documents', [file('a.pdf', 'application/pdf'), ...videos(1), file('b.txt', 'text/plain')], { files: 2, video: false, skipped: 1 }],
    ['10 pictures', pictures(10), { files: 10, video: false, skipped: 0 }],
    ['nothing', [], { files: 0, video: false, skipped: 0 }],
  ])('%s', (_, picked, expected) => {
    const out = splitPickedFiles(picked)
    expect({ files: out.files.length, video: out.video !== null, skipped: out.skipped }).toEqual(expected)
    if (out.video) expect(out.video).toBe(picked[0])
  })
})

describe('video limits from the service configuration', () => {
  const limits = { maxVideoDurationSeconds: 30, maxVideoSizeBytes: 25 * MIB }
  it.each([
    [{ durationSeconds: 31 }, 'chat.videoTooLong'],
    [{ durationSeconds: 30 }, null],
    [{ durationSeconds: NaN }, null],
    [{ sizeBytes: 24 * MIB }, null],
    [{ sizeBytes: 26 * MIB }, 'chat.videoTooLarge'],
    [{ sizeBytes: 25 * MIB }, null],
  ])('%o', (check, expected) => {
    expect(videoLimitError(check, limits)).toBe(expected)
  })
})

// --- the pipeline against the chat store ----------------------------------------------------

let composer: AttachmentSend
let chat: ReturnType<typeof useChatStore>
let snackbar: ReturnType<typeof useSnackbarStore>
let unmount: () => void

beforeEach(() => {
  const Host = defineComponent({
    setup() {
      composer = useAttachmentSend()
      return () => h('div')
    },
  })
  const w = mountMessage(Host)
  unmount = () => w.unmount()
  chat = useChatStore()
  snackbar = useSnackbarStore()
  vi.spyOn(chat, 'addPendingFile').mockReturnValue('blob:x')
  vi.spyOn(chat, 'sendFile').mockResolvedValue()
  vi.spyOn(chat, 'sendAlbum').mockResolvedValue()
  vi.spyOn(chat, 'discardLocal').mockImplementation(() => undefined)
  vi.spyOn(chat, 'findMessage').mockReturnValue({ id: 'local', file_url: '' } as never)
})
afterEach(() => {
  unmount()
  vi.clearAllMocks()
})

const sendRequest = (compressed: boolean) => ({ compressed, caption: 'look', mentions: [], media: [] })

describe('sending pictures and files', () => {
  it.each([
    ['an album sent compressed', pictures(3), true, ['image/webp', 'image/webp', 'image/webp']],
    ['an album sent as original', pictures(3), false, ['image/jpeg', 'image/jpeg', 'image/jpeg']],
    ['a mixed album sent compressed', [pictures(1)[0]!, file('r.pdf', 'application/pdf')], true, ['image/webp', 'application/pdf']],
  ])('%s', async (_, files, compressed, types) => {
    media.compressImage.mockImplementation(async (f: Blob) =>
      f.type.startsWith('image/') ? new Blob([new Uint8Array(1)], { type: 'image/webp' }) : f,
    )
    composer.onAttachMany(files)
    await composer.onAttachmentSend(sendRequest(compressed))
    const [items, options] = vi.mocked(chat.sendAlbum).mock.calls[0]!
    expect(items.map((i) => i.type)).toEqual(types)
    if (compressed) expect(items[0]!.name).toBe('p0.webp')
    expect(options).toMatchObject({ caption: 'look' })
    expect(composer.pendingFiles.value).toEqual([])
  })

  it('one picture: the pending message first, then the smaller copy from 50 %', async () => {
    media.compressImage.mockResolvedValue(new Blob([new Uint8Array(1)], { type: 'image/jpeg' }))
    composer.onAttach(file('shot.png', 'image/png', 500_000))
    await composer.onAttachmentSend(sendRequest(true))
    expect(chat.addPendingFile).toHaveBeenCalledWith(expect.any(String), expect.any(File), 'shot.png', 'image/png', expect.anything())
    const [blob, name, options] = vi.mocked(chat.sendFile).mock.calls[0]!
    expect([blob.size, name, options?.type, options?.startProgress]).toEqual([1, 'shot.jpg', 'image/jpeg', 50])
  })

  it('a failed upload marks the message failed and says why; a cancelled one says nothing', async () => {
    const failed = { id: 'x', status: 'pending' }
    vi.mocked(chat.findMessage).mockReturnValue(failed as never)
    vi.mocked(chat.sendFile).mockRejectedValueOnce(new Error('disk full'))
    composer.onAttach(file('a.pdf', 'application/pdf'))
    await composer.onAttachmentSend(sendRequest(false))
    expect(failed.status).toBe('failed')
    expect(snackbar.message).toBe('disk full')

    snackbar.dismiss()
    vi.mocked(chat.sendFile).mockRejectedValueOnce(new Error('Upload cancelled'))
    composer.onAttach(file('b.pdf', 'application/pdf'))
    await composer.onAttachmentSend(sendRequest(false))
    expect(snackbar.visible).toBe(false)
  })
})

describe('sending a video', () => {
  const video = () => file('clip.mp4', 'video/mp4', 2 * MIB)

  it.each([
    ['31 s long', { duration: 31, compressedTo: 1, limitSeconds: 30 }, 'Video is too long (max 30 seconds)', false],
    ['longer than a raised limit', { duration: 61, compressedTo: 1, limitSeconds: 60 }, 'Video is too long (max 60 seconds)', false],
    ['24 MB after compression', { duration: 10, compressedTo: 24 * MIB, limitSeconds: 30 }, null, true],
    ['still 26 MB after compression', { duration: 10, compressedTo: 26 * MIB, limitSeconds: 30 }, 'Video is too large (max 25 MB)', false],
  ])('%s', async (_, c, text, sent) => {
    chat.config.maxVideoDurationSeconds = c.limitSeconds
    media.readVideoDuration.mockResolvedValue(c.duration)
    // The compressed blob's size is what the limit is checked against.
    media.compressVideoForUpload.mockImplementation(async () => {
      const out = new Blob([], { type: 'video/webm' })
      Object.defineProperty(out, 'size', { value: c.compressedTo })
      return { outputPath: '', outputFile: out, size: c.compressedTo, width: 0, height: 0, duration: 0, mimeType: 'video/webm' }
    })
    composer.onAttach(video())
    await composer.onWebVideoSend({ quality: 'medium', caption: '', mentions: [] })
    await flushPromises()
    expect(snackbar.visible ? snackbar.message : null).toBe(text)
    expect(vi.mocked(chat.sendFile).mock.calls.length).toBe(sent ? 1 : 0)
    // Too long: refused before anything is shown; too large: the shown message is taken back.
    expect(vi.mocked(chat.addPendingFile).mock.calls.length).toBe(c.duration > c.limitSeconds ? 0 : 1)
    expect(vi.mocked(chat.discardLocal).mock.calls.length).toBe(!sent && c.duration <= c.limitSeconds ? 1 : 0)
    if (sent) expect(vi.mocked(chat.sendFile).mock.calls[0]![1]).toBe('clip.webm')
  })

  it('falls back to the original with a notice when compression fails', async () => {
    media.readVideoDuration.mockResolvedValue(5)
    media.compressVideoForUpload.mockRejectedValue(new Error('video compression stopped: the window is hidden'))
    const original = video()
    composer.onAttach(original)
    await composer.onWebVideoSend({ quality: 'low', caption: '', mentions: [] })
    expect(vi.mocked(chat.sendFile).mock.calls[0]![0]).toBe(original)
    expect(snackbar.message).toBe('Could not compress the video — sending the original')
  })

  it('an unreadable video is refused before anything is shown', async () => {
    media.readVideoDuration.mockRejectedValue(new Error('timed out reading video'))
    composer.onAttach(video())
    await composer.onWebVideoSend({ quality: 'medium', caption: '', mentions: [] })
    expect(chat.addPendingFile).not.toHaveBeenCalled()
    expect(snackbar.message).toBe("This video's format isn't supported on this device")
  })
})
