// Every path that fetches a file whose size its message or card announces stops
// at that size plus the allowance: the viewer (pictures and videos), the file
// preview with its plain fetch in place of the cache, saving, and voice notes.
import { readdirSync } from 'node:fs'
import { flushPromises } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import { eachDownloadPage, fakeAudio, serve, type DownloadPage, type TestServer } from '@/data/downloads/__tests__/harness'
import type { Message } from '@/types/message'

const ALLOWANCE = 64 * 1024
const ANNOUNCED = 2048
const BIG = 'x'.repeat(100 * 1024)

let page: DownloadPage
let server: TestServer

eachDownloadPage((p, s) => {
  page = p
  server = s
})

const folder = () => {
  try {
    return readdirSync(page.fs.local('orvendal/downloads'))
  } catch {
    return []
  }
}

function message(url: string, mime: string): Message {
  return {
    id: 'm1',
    channel_id: 'c1',
    sender_id: 'u2',
    created_at: '2026-01-01T00:00:00Z',
    attachments: [{ id: 'a1', position: 0, url, name: 'clip', size: ANNOUNCED, mime_type: mime }],
  } as Message
}

async function inScope<T>(fn: () => T): Promise<T> {
  const { createPinia, setActivePinia } = await import('pinia')
  setActivePinia(createPinia())
  const { effectScope } = await import('vue')
  return effectScope().run(fn) as T
}

describe('a file larger than its announced size', () => {
  it.each([
    [
      'the viewer shows a picture',
      async (url: string) => {
        const { useMediaPreview } = await import('@/composables/conversation/mediaPreview')
        const preview = await inScope(() => useMediaPreview(() => [message(url, 'image/png')]))
        preview.onShowImage(url)
      },
    ],
    [
      'the viewer shows a video',
      async (url: string) => {
        const { useMediaPreview } = await import('@/composables/conversation/mediaPreview')
        const preview = await inScope(() => useMediaPreview(() => [message(url, 'video/mp4')]))
        preview.onShowVideo({ url })
      },
    ],
    [
      'it is saved',
      async (url: string) => {
        await expect(page.dl.saveFileToUser(url, 'a.zip', 'application/zip', 'Save', ANNOUNCED)).rejects.toThrow(
          /larger than/,
        )
      },
    ],
  ])('is stopped at the announced size plus the allowance when %s', async (_name, open) => {
    server.routes.set('/f', { body: BIG })
    const url = `${server.origin}/f`
    await open(url)
    await vi.waitFor(() => expect(page.fs.downloads.length).toBeGreaterThan(0))
    await vi.waitFor(() => expect(page.dl.listActiveDownloads()).toEqual([]))
    // Saving asks the cache, then reads the bytes (through it again): every try is cut short.
    expect(page.fs.downloads.map((d) => d.maxBytes)).toEqual(page.fs.downloads.map(() => ANNOUNCED + ALLOWANCE))
    expect(folder()).toEqual([])
  })

  it('opens nowhere in the file preview: the cache and the fetch in its place both stop, and no file stays', async () => {
    server.routes.set('/notes.txt', { body: BIG, chunked: true })
    const url = `${server.origin}/notes.txt`
    const { mountKit } = await import('@/components/ui/__tests__/kit')
    const FilePreviewModal = (await import('@/components/media/FilePreviewModal.vue')).default
    const wrapper = mountKit(FilePreviewModal, {
      props: { url, name: 'notes.txt', mimeType: 'text/plain', size: ANNOUNCED },
      attachTo: document.body,
    })
    await vi.waitFor(async () => {
      await flushPromises()
      expect(document.body.textContent).toContain('chat.previewFailed')
    })
    expect(page.fs.downloads.map((d) => d.maxBytes)).toEqual([ANNOUNCED + ALLOWANCE])
    // The cache's download and the plain fetch after it, each cut short.
    expect(server.hits).toEqual(['/notes.txt', '/notes.txt'])
    expect(folder()).toEqual([])
    wrapper.unmount()
  })

  it('reads in place of the cache only what the cache may fetch, and only up to the limit', async () => {
    const other = await serve()
    other.routes.set('/x.txt', { body: 'x' })
    await expect(page.dl.readRemoteFileBytes(`${other.origin}/x.txt`, 'x.txt', 'text/plain')).rejects.toThrow(
      /outside the service/,
    )
    expect(other.hits).toEqual([])
    await other.close()
    // Within the limit the fetch in place of a failed cache write still answers.
    server.routes.set('/ok.txt', { body: 'fine' })
    page.fs.before = (cmd) => {
      if (cmd === 'plugin:upload|download') throw new Error('disk full')
    }
    const bytes = await page.dl.readRemoteFileBytes(`${server.origin}/ok.txt`, 'ok.txt', 'text/plain', 4)
    expect(new TextDecoder().decode(bytes)).toBe('fine')
  })

  it('a voice note played from the network is cached no larger than its duration allows', async () => {
    server.routes.set('/n.ogg', { body: 'x'.repeat(200 * 1024) })
    const url = `${server.origin}/n.ogg`
    const { createVoicePlayback } = await import('@/composables/voicePlayback')
    const { voiceNoteMaxBytes } = await import('@/utils/voice')
    const audio = fakeAudio()
    const voice = createVoicePlayback([{ id: 'm1', voice_url: url, voice_duration: 2 }], { createAudio: () => audio })
    await voice.play('m1')
    expect(audio.src).toBe(url)
    await vi.waitFor(() => expect(page.fs.downloads).toHaveLength(1))
    expect(page.fs.downloads[0]!.maxBytes).toBe(voiceNoteMaxBytes(url, 2) + ALLOWANCE)
    await vi.waitFor(() => expect(page.dl.listActiveDownloads()).toEqual([]))
    expect(folder()).toEqual([])
    voice.dispose()
  })
})
