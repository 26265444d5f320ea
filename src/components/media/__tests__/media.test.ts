import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { rgbaToThumbHash } from 'thumbhash'
import { bytesToBase64 } from '@/utils/binary'
import type { Attachment } from '@/types/message'
import { mountKit } from '@/components/ui/__tests__/kit'
import { computeThumbHash, thumbHashToDataUrl } from '@/services/thumbHash'
import MessageAlbum from '../MessageAlbum.vue'

const saveFileToUser = vi.hoisted(() => vi.fn())
const decodes = vi.hoisted(() => ({ count: 0 }))
vi.mock('thumbhash', async (load) => {
  const real = await load<typeof import('thumbhash')>()
  return {
    ...real,
    thumbHashToDataURL: (hash: ArrayLike<number>) => {
      decodes.count++
      return real.thumbHashToDataURL(hash)
    },
  }
})
vi.mock('@/data/downloads/saving', () => ({ saveFileToUser }))

function solidHash(shade: number, w = 8, h = 6): string {
  const rgba = new Uint8Array(w * h * 4).map((_, i) => (i % 4 === 3 ? 255 : (shade * ((i % 3) + 1)) % 256))
  return bytesToBase64(rgbaToThumbHash(w, h, rgba))
}

describe('thumb hashes', () => {
  it('round-trips a picture to a PNG data URL, and refuses a hash shorter than 17 bytes', () => {
    const hash = solidHash(40)
    expect(thumbHashToDataUrl(hash)).toMatch(/^data:image\/png;base64,/)
    expect(thumbHashToDataUrl(bytesToBase64(new Uint8Array(16).fill(7)))).toBeNull()
    expect(thumbHashToDataUrl('')).toBeNull()
    expect(thumbHashToDataUrl('%%%')).toBeNull()
  })

  it('keeps 200 pictures and drops the first decoded for the 201st, reading or not', () => {
    const hashes = Array.from({ length: 201 }, (_, i) => solidHash(i + 1, 4 + (i % 5), 3 + (i % 7)))
    const distinct = [...new Set(hashes)]
    expect(distinct.length).toBeGreaterThan(200)
    for (const h of distinct.slice(0, 200)) thumbHashToDataUrl(h)
    thumbHashToDataUrl(distinct[0]) // a read does not refresh it
    thumbHashToDataUrl(distinct[200])
    const before = decodes.count
    thumbHashToDataUrl(distinct[1]) // still held: no decoding
    expect(decodes.count).toBe(before)
    thumbHashToDataUrl(distinct[0]) // dropped: decoded again
    expect(decodes.count).toBe(before + 1)
  })

  it('draws the picture at most 64 px on its longer side, never larger', () => {
    const sizes: [number, number][] = []
    const realCreate = document.createElement.bind(document)
    vi.spyOn(document, 'createElement').mockImplementation((tag: string) => {
      const el = realCreate(tag)
      if (tag === 'canvas') {
        Object.assign(el, {
          getContext: () => ({
            drawImage: (_: unknown, __: number, ___: number, w: number, h: number) => sizes.push([w, h]),
            getImageData: (_: number, __: number, w: number, h: number) => ({
              data: new Uint8ClampedArray(w * h * 4).fill(200),
            }),
          }),
        })
      }
      return el
    })
    const image = (w: number, h: number) =>
      ({ naturalWidth: w, naturalHeight: h, width: 0, height: 0 }) as HTMLImageElement
    expect(computeThumbHash(image(640, 320))).toBeTypeOf('string')
    expect(computeThumbHash(image(20, 10))).toBeTypeOf('string')
    expect(computeThumbHash(image(0, 10))).toBeNull()
    expect(sizes).toEqual([
      [64, 32],
      [20, 10],
    ])
    vi.restoreAllMocks()
  })
})

const tile = (n: number, mime = 'image/jpeg'): Attachment => ({
  id: `a${n}`,
  position: n,
  url: `https://m/${n}`,
  name: `f${n}.jpg`,
  size: 10,
  mime_type: mime,
})

describe('album', () => {
  it('shows four tiles of five pictures with +1 on the fourth, files as rows, and taps by kind', async () => {
    const attachments = [tile(1), tile(2, 'video/mp4'), tile(3), tile(4), tile(5), tile(6, 'application/zip')]
    const album = mountKit(MessageAlbum, { props: { attachments } })
    const cells = album.findAll('.cell')
    expect(cells).toHaveLength(4)
    expect(cells[3]!.text()).toBe('+1')
    await cells[0]!.trigger('click')
    await cells[1]!.trigger('click')
    await album.get('.file-row').trigger('click')
    expect(album.emitted('show-image')).toEqual([['https://m/1']])
    expect(album.emitted('show-video')).toEqual([[{ url: 'https://m/2', poster: null }]])
    expect(album.emitted('save-file')?.[0]?.[0]).toMatchObject({
      url: 'https://m/6',
      name: 'f6.jpg',
      mimeType: 'application/zip',
    })
  })
})

describe('a file name that would disguise its type', () => {
  // "photo" + U+202E + "gpj.exe" would show as "photoexe.jpg".
  const disguised = 'photo\u202Egpj.exe'

  it('is shown isolated and without the control in a file row and in the file preview', async () => {
    const MessageFileRow = (await import('../MessageFileRow.vue')).default
    const row = mountKit(MessageFileRow, {
      props: { file: { url: 'https://m/x', name: disguised, mimeType: 'application/octet-stream', size: 10 } },
    })
    const name = row.get('.name')
    expect(name.element.tagName).toBe('BDI')
    expect(name.text()).toBe('photogpj.exe')
    expect(row.get('.ext').text()).toBe('.exe')
    expect(row.attributes('title')).toBe('photogpj.exe')
    row.unmount()

    const FilePreviewModal = (await import('../FilePreviewModal.vue')).default
    const preview = mountKit(FilePreviewModal, {
      props: { url: 'https://m/x', name: disguised, mimeType: 'application/octet-stream', size: 10 },
      attachTo: document.body,
    })
    const shown = [...document.querySelectorAll('.file-preview-backdrop .name')]
    expect(shown.map((e) => [e.tagName, e.textContent])).toEqual([
      ['BDI', 'photogpj.exe'],
      ['BDI', 'photogpj.exe'],
    ])
    expect(document.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('photogpj.exe')
    preview.unmount()
  })
})

describe('saving to the user', () => {
  beforeEach(() => saveFileToUser.mockReset())
  afterEach(() => vi.restoreAllMocks())

  it('starts one save for two taps while the first runs, then tells where it went', async () => {
    const { useSaveToDevice } = await import('@/composables/fileActions')
    const { useSnackbarStore } = await import('@/stores/snackbar')
    let finish!: (v: unknown) => void
    saveFileToUser.mockReturnValue(new Promise((r) => (finish = r)))
    let save!: ReturnType<typeof useSaveToDevice>['save']
    mountKit({ setup: () => ((save = useSaveToDevice().save), () => null) })
    const file = { url: 'https://m/r.pdf?sig=1', name: 'r.pdf', mimeType: 'application/pdf' }
    const first = save(file)
    await save({ ...file, url: 'https://m/r.pdf?sig=2' })
    expect(saveFileToUser).toHaveBeenCalledTimes(1)
    finish({ status: 'saved', location: 'Downloads/r.pdf' })
    await first
    await flushPromises()
    expect(useSnackbarStore().message).toBe('chat.savedToDownloads')
    saveFileToUser.mockRejectedValueOnce(new Error('disk full'))
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    await save(file)
    expect(useSnackbarStore()).toMatchObject({ message: 'chat.saveFailed', kind: 'error' })
  })
})
