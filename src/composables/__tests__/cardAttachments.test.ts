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

const { useCardAttachments, filesOfTeam, CARD_ATTACHMENTS_MAX } = await import('../cardAttachments')

const MEDIA = 'http://localhost:8080/teams/t1/media'
const device = (name: string, size = 10, type = 'text/plain') => new File([new Uint8Array(size)], name, { type })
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
