import { nextTick } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FileListEntry } from '@/types/files'

type Upload = { resolve: (v: unknown) => void; reject: (e: unknown) => void; signal: AbortSignal; name: string }
const uploads: Upload[] = []
vi.mock('@/data/uploads/endpoints', () => ({
  uploadFile: vi.fn(
    (_t: string, _b: Blob, name: string, _m: string, _p: unknown, signal: AbortSignal) =>
      new Promise((resolve, reject) => {
        uploads.push({ resolve, reject, signal, name })
        signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
      }),
  ),
}))
const adopted: string[] = []
vi.mock('@/data/downloads', () => ({
  adoptLocalFile: vi.fn(async (url: string) => void adopted.push(url)),
  isServiceUrl: (url: string) => url.startsWith('http://localhost:8080/'),
}))

// The media helpers and the mobile pickers, as the platform layer's fakes.
const media = vi.hoisted(() => ({
  compressImage: vi.fn(async (f: Blob) => f),
  probeImageBlob: vi.fn(async () => ({})),
  captureVideoPoster: vi.fn(async () => 'data:image/jpeg;base64,/9j/'),
  compressVideoForUpload: vi.fn(),
  deleteTempFile: vi.fn(async () => {}),
}))
vi.mock('@/services/mediaCompression', () => media)
const pickers = vi.hoisted(() => ({
  pickPhotos: vi.fn(),
  pickFile: vi.fn(),
  pickVideo: vi.fn(),
  isPickerCancelled: (e: unknown) => e instanceof Error && /cancel/i.test(e.message),
}))
vi.mock('@/services/mediaPicker', async (load) => ({
  nextCardFileId: (await load<typeof import('@/services/mediaPicker')>()).nextCardFileId,
  ...pickers,
}))

const { useCardAttachments, filesOfTeam, CARD_ATTACHMENTS_MAX } = await import('../cardAttachments')

const MEDIA = 'http://localhost:8080/teams/t1/media'
const device = (name: string, size = 10, type = 'text/plain') => new File([new Uint8Array(size)], name, { type })
const answer = (u: Upload, name = u.name) => u.resolve({ url: `${MEDIA}/x/${name}`, size: 7, mime_type: '' })
const flush = () => new Promise((r) => setTimeout(r, 0))

function setup(maxBytes = 1000) {
  const notices: string[] = []
  const files = useCardAttachments({ teamId: 't1', maxBytes, notify: (n) => notices.push(n) })
  return { files, notices }
}
const attachment = (n: number) => ({
  url: `${MEDIA}/a${n}/f${n}.txt`,
  name: `f${n}.txt`,
  size: 1,
  mime_type: 'text/plain',
})

beforeEach(() => {
  uploads.length = 0
  adopted.length = 0
  vi.clearAllMocks()
  media.compressImage.mockImplementation(async (f: Blob) => f)
  media.probeImageBlob.mockResolvedValue({})
  media.captureVideoPoster.mockResolvedValue('data:image/jpeg;base64,/9j/')
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:x', revokeObjectURL: () => {} }))
})
afterEach(() => vi.restoreAllMocks())

describe('adding files to a card', () => {
  it.each([
    ['8 on the card and 5 chosen', 8, 5, 2, ['limit']],
    ['10 on the card', 10, 1, 0, ['limit']],
    ['room for all', 3, 4, 4, []],
  ])('%s keeps the first that fit', async (_, present, chosen, added, notices) => {
    const s = setup()
    s.files.seed(Array.from({ length: present }, (_, i) => attachment(i)))
    void s.files.addFiles(Array.from({ length: chosen }, (_, i) => device(`new${i}.txt`)))
    await flush()
    expect(s.files.items.value.slice(present).map((i) => i.name)).toEqual(
      Array.from({ length: added }, (_, i) => `new${i}.txt`),
    )
    expect(s.files.items.value.length).toBeLessThanOrEqual(CARD_ATTACHMENTS_MAX)
    expect(s.notices).toEqual(notices)
  })

  it('refuses a file over the service limit before any upload', async () => {
    const s = setup(100)
    void s.files.addFiles([device('huge.bin', 101), device('small.txt', 5)])
    await flush()
    expect(uploads.map((u) => u.name)).toEqual(['small.txt'])
    expect(s.notices).toEqual(['tooLarge'])
  })

  it('takes only files of the service from the card and from channels', () => {
    const s = setup()
    s.files.seed([attachment(1), { ...attachment(2), url: 'https://tracker.test/pixel.png' }])
    const entry = (url: string) => ({
      id: url,
      file_url: url,
      file_name: 'x',
      file_size: 1,
      file_mime_type: 'text/plain',
    })
    s.files.addExisting([entry('https://elsewhere.test/x'), entry(`${MEDIA}/b/x`)] as FileListEntry[])
    expect(s.files.items.value.map((i) => i.url)).toEqual([attachment(1).url, `${MEDIA}/b/x`])
  })

  it("offers only the current team's files from a channel", () => {
    const f = (url: string) => ({ file_url: url }) as FileListEntry
    const files = [
      f(`${MEDIA}/1/a`),
      f('http://localhost:8080/teams/t2/media/2/b'),
      f('http://localhost:8080/teams/t12/media/3/c'),
    ]
    expect(filesOfTeam(files, 't1').map((x) => x.file_url)).toEqual([`${MEDIA}/1/a`])
  })
})

describe('saving the files of a card that another member changed meanwhile', () => {
  it.each([
    // seeded 1, 2; this user removes 2 and picks 3; the card now holds…
    ['unchanged', [1, 2], [1, 3]],
    ['another file added by someone else', [1, 2, 4], [1, 4, 3]],
    ['1 removed by someone else', [2], [3]],
    ['3 added by someone else too', [1, 2, 3], [1, 3]],
  ])('%s: only this user’s own changes are applied', (_, now, sent) => {
    const s = setup()
    s.files.seed([attachment(1), attachment(2)])
    s.files.remove(s.files.items.value[1]!.key)
    s.files.addExisting([
      { file_url: attachment(3).url, file_name: 'f3.txt', file_size: 1, file_mime_type: 'text/plain' } as FileListEntry,
    ])
    expect(s.files.toInput(now.map(attachment)).map((a) => a.name)).toEqual(sent.map((n) => `f${n}.txt`))
  })
})

describe('uploads', () => {
  it('closing the sheet aborts every running upload and nothing is adopted', async () => {
    const s = setup()
    void s.files.addFiles([device('a.txt'), device('b.txt')])
    await flush()
    expect(s.files.uploading.value).toBe(true)
    s.files.reset()
    expect(uploads.every((u) => u.signal.aborted)).toBe(true)
    await flush()
    expect(s.files.items.value).toEqual([])
    expect(s.notices).toEqual([])
    expect(adopted).toEqual([])
  })

  it('a removed item stops uploading and its late answer is not adopted', async () => {
    const s = setup()
    void s.files.addFiles([device('gone.txt'), device('kept.txt')])
    await flush()
    s.files.remove(s.files.items.value[0]!.key)
    expect(uploads[0]!.signal.aborted).toBe(true)
    uploads[1]!.resolve({ url: `${MEDIA}/k/kept.txt`, name: 'kept.txt', size: 10, mime_type: 'text/plain' })
    await flush()
    expect(adopted).toEqual([`${MEDIA}/k/kept.txt`])
    expect(s.files.toInput().map((a) => a.name)).toEqual(['kept.txt'])
  })

  it('re-seeding after a save of the first file keeps the one still uploading, which is saved next', async () => {
    const s = setup()
    void s.files.addFiles([device('quick.txt'), device('slow.txt')])
    await flush()
    uploads[0]!.resolve({ url: `${MEDIA}/q/quick.txt`, name: 'quick.txt', size: 10, mime_type: 'text/plain' })
    await flush()
    // The card now holds the first file; the sheet takes the card's list again.
    s.files.seed([{ url: `${MEDIA}/q/quick.txt`, name: 'quick.txt', size: 10, mime_type: 'text/plain' }])
    expect(s.files.items.value.map((i) => [i.name, i.url !== null])).toEqual([
      ['quick.txt', true],
      ['slow.txt', false],
    ])
    uploads[1]!.resolve({ url: `${MEDIA}/s/slow.txt`, name: 'slow.txt', size: 10, mime_type: 'text/plain' })
    await flush()
    expect(s.files.saveable.value).toBe(true)
    expect(s.files.toInput().map((a) => a.name)).toEqual(['quick.txt', 'slow.txt'])
  })

  it('a failed upload stays marked and keeps the list from being saved', async () => {
    const s = setup()
    s.files.seed([attachment(1)])
    void s.files.addFiles([device('bad.txt'), device('good.txt')])
    await flush()
    uploads[0]!.reject(new Error('507'))
    uploads[1]!.resolve({ url: `${MEDIA}/g/good.txt`, name: 'good.txt', size: 10, mime_type: 'text/plain' })
    await flush()
    await nextTick()
    expect(s.files.uploading.value).toBe(false)
    expect(s.files.dirty.value).toBe(true)
    expect(s.files.saveable.value).toBe(false)
    expect(s.files.items.value.map((i) => i.failed)).toEqual([false, true, false])
    expect(s.notices).toEqual(['failed'])
    // The save waits until the failed file is removed; then the rest goes out.
    s.files.remove(s.files.items.value[1]!.key)
    expect(s.files.saveable.value).toBe(true)
    expect(s.files.toInput().map((a) => a.name)).toEqual(['f1.txt', 'good.txt'])
  })
})

describe('the pipeline of a device file', () => {
  it('a large photo is compressed and probed, uploaded as JPEG, and keeps its size and blur hash', async () => {
    const jpeg = new Blob([new Uint8Array(300)], { type: 'image/jpeg' })
    media.compressImage.mockResolvedValue(jpeg)
    media.probeImageBlob.mockResolvedValue({ width: 1280, height: 960, blurHash: 'HASH' })
    const s = setup(10_000_000)
    const photo = device('photo.jpeg', 4_000_000, 'image/jpeg')
    void s.files.addFiles([photo])
    await flush()
    expect(media.compressImage).toHaveBeenCalledWith(photo)
    expect(media.probeImageBlob).toHaveBeenCalledWith(jpeg)
    expect(uploads.map((u) => u.name)).toEqual(['photo.jpg'])
    expect(s.files.items.value[0]).toMatchObject({ localSrc: 'blob:x', size: 300, url: null })
    answer(uploads[0]!)
    await flush()
    expect(s.files.toInput()).toEqual([
      expect.objectContaining({
        name: 'photo.jpg',
        mime_type: 'image/jpeg',
        width: 1280,
        height: 960,
        blur_hash: 'HASH',
      }),
    ])
  })

  it('a video gets a poster from its first frame, uploaded beside it; a failed poster costs only the poster', async () => {
    const s = setup(10_000_000)
    const clip = device('clip.mp4', 500, 'video/mp4')
    void s.files.addFiles([clip])
    await flush()
    expect(media.captureVideoPoster).toHaveBeenCalledWith(clip)
    expect(uploads.map((u) => u.name).sort()).toEqual(['clip.mp4', 'thumbnail.jpg'])
    for (const u of uploads) answer(u)
    await flush()
    expect(s.files.toInput()[0]).toMatchObject({ name: 'clip.mp4', thumbnail_url: `${MEDIA}/x/thumbnail.jpg` })

    media.captureVideoPoster.mockRejectedValue(new Error('no frame'))
    void s.files.addFiles([device('dark.mp4', 500, 'video/mp4')])
    await flush()
    answer(uploads.at(-1)!)
    await flush()
    expect(s.files.toInput()[1]).toMatchObject({ name: 'dark.mp4', thumbnail_url: null })
    expect(console.warn).toHaveBeenCalledWith('could not read a poster frame from the clip', 'no frame')
  })
})

describe('the mobile pickers', () => {
  it('photos and a document go through the device pipeline; a cancelled picker ends quietly', async () => {
    const s = setup()
    pickers.pickPhotos.mockResolvedValue([device('p1.png', 10, 'image/png'), device('p2.png', 10, 'image/png')])
    pickers.pickFile.mockRejectedValue(new Error('User cancelled'))
    await Promise.race([s.files.addPhotos(), flush()])
    expect(pickers.pickPhotos).toHaveBeenCalledWith(CARD_ATTACHMENTS_MAX)
    await expect(s.files.addDocument()).resolves.toBeUndefined()
    expect(s.files.items.value.map((i) => i.name)).toEqual(['p1.png', 'p2.png'])
    pickers.pickFile.mockRejectedValue(new Error('no permission'))
    await expect(s.files.addDocument()).rejects.toThrow('no permission')
  })

  it('a picked video is compressed at medium, uploaded as video.mp4 with its poster, and its staged copy deleted', async () => {
    const s = setup()
    pickers.pickVideo.mockResolvedValue({ path: 'file:///cache/picked.mp4', thumbnail: '/9j/', staged: true })
    const out = new Blob([new Uint8Array(40)], { type: 'video/mp4' })
    media.compressVideoForUpload.mockResolvedValue({
      outputPath: '',
      outputFile: out,
      width: 480,
      height: 270,
      duration: 3,
      size: 40,
      mimeType: 'video/mp4',
    })
    const adding = s.files.addVideo()
    await flush()
    expect(media.compressVideoForUpload).toHaveBeenCalledWith({
      inputPath: 'file:///cache/picked.mp4',
      quality: 'medium',
    })
    expect(uploads.map((u) => u.name).sort()).toEqual(['thumbnail.jpg', 'video.mp4'])
    for (const u of uploads) answer(u)
    await adding
    expect(s.files.toInput()).toEqual([
      expect.objectContaining({
        name: 'video.mp4',
        width: 480,
        height: 270,
        thumbnail_url: `${MEDIA}/x/thumbnail.jpg`,
      }),
    ])
    expect(media.deleteTempFile).toHaveBeenCalledWith('file:///cache/picked.mp4')
  })
})
