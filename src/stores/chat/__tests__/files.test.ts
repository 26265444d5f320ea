import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { CHANNEL, ME, chatPage, type ChatPage } from './harness'

const MIB = 1024 * 1024

let page: ChatPage
let created: string[]
let revoked: string[]
let nextFile: number
/** Answers one multipart upload; tests replace it to fail a given request. */
let answerFile: (file: File, type: string) => unknown

beforeEach(async () => {
  page = await chatPage()
  // The test DOM's FormData forgets the file name given with a Blob; browsers keep it.
  const append = FormData.prototype.append
  vi.spyOn(FormData.prototype, 'append').mockImplementation(function (
    this: FormData,
    name: string,
    value: string | Blob,
    fileName?: string,
  ) {
    const named = value instanceof Blob && fileName ? new File([value], fileName, { type: value.type }) : value
    append.call(this, name, named as Blob)
  })
  vi.spyOn(console, 'error').mockImplementation(() => {})
  created = []
  revoked = []
  nextFile = 1
  let n = 0
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    const url = `blob:http://localhost/${++n}`
    created.push(url)
    return url
  })
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url))
  const stored = (name: string, size: number, type: string) => ({
    url: `http://localhost:8080/media/f${nextFile++}/${name}`,
    name,
    size,
    mime_type: type,
  })
  answerFile = (file, type) => stored(file.name, file.size, type)
  page.service
    .on('POST', /\/teams\/t1\/upload\/file$/, (_m, body) =>
      answerFile((body as FormData).get('file') as File, String((body as FormData).get('mime_type') ?? '')),
    )
    .on('POST', /\/teams\/t1\/upload\/sessions$/, (_m, body) => {
      const b = body as { file_name: string; total_size: number; mime_type: string }
      sessions.set('s1', b)
      return { session_id: 's1', chunk_size: 2 * MIB }
    })
    .on('POST', /\/upload\/sessions\/s1\/chunks\/\d+$/, () => null)
    .on('POST', /\/upload\/sessions\/s1\/complete$/, () => {
      const b = sessions.get('s1')!
      return stored(b.file_name, b.total_size, b.mime_type)
    })
})
const sessions = new Map<string, { file_name: string; total_size: number; mime_type: string }>()

afterEach(async () => {
  vi.useRealTimers()
  await page.dispose()
})

const frames = () => page.sent().filter((f) => f.type === 'send_message')
const uploads = () =>
  page.service.requests.filter((r) => r.path.includes('/upload/')).map((r) => r.path.replace(/^.*\/upload/, ''))
const list = (channelId = CHANNEL) => page.chat.channelState(channelId)?.messages ?? []
const bytes = (size: number, type = 'application/pdf') => new Blob([new Uint8Array(size)], { type })

describe('sending a file', () => {
  it.each([
    [4 * MIB, ['/file']],
    [5 * MIB, ['/file']],
    [
      6 * MIB,
      ['/sessions', '/sessions/s1/chunks/0', '/sessions/s1/chunks/1', '/sessions/s1/chunks/2', '/sessions/s1/complete'],
    ],
  ])('%d bytes against a 5 MiB chunk size go %j', async (size, expected) => {
    await page.chat.sendFile(bytes(size), 'report.pdf', { type: 'application/pdf', caption: ' see ' })
    expect(uploads()).toEqual(expected)
    const [f] = frames()
    expect(f.payload).toMatchObject({
      channel_id: CHANNEL,
      content: 'see',
      file_name: 'report.pdf',
      file_size: size,
      file_mime_type: 'application/pdf',
      quote: false,
    })
    const m = list().at(-1)!
    expect(m).toMatchObject({ status: 'pending', sender_id: ME, file_url: f.payload.file_url, id: f.payload.temp_id })
    // The pending copy no longer holds the Blob through its object URL.
    expect(revoked).toEqual(created)
    expect(page.chat.uploadProgress).toEqual({})
  })

  it('a trimmed caption moves its mentions with it', async () => {
    const mention = { kind: 'user' as const, user_id: 'u2', start_offset: 3, length: 5 }
    await page.chat.sendFile(bytes(10), 'a.pdf', { caption: '\n  @Dara hi  ', mentions: [mention] })
    expect(frames()[0].payload).toMatchObject({ content: '@Dara hi', mentions: [{ ...mention, start_offset: 0 }] })
  })

  it('a thumbnail upload that fails still sends the frame with the fallback thumbnail', async () => {
    await page.chat.sendFile(bytes(10, 'image/png'), 'a.png', {
      type: 'image/png',
      thumbnailUrl: 'http://localhost:8080/media/fallback.png',
      thumbnailUrlPromise: Promise.reject(new Error('no thumbnail')),
    })
    expect(frames()[0].payload.file_thumbnail_url).toBe('http://localhost:8080/media/fallback.png')
  })

  it.each([
    ['cancelled', (tempId: string) => page.chat.cancelUpload(tempId)],
    ['reset by a team switch', () => page.chat.reset()],
  ])('a file %s while its thumbnail uploads is never sent', async (_name, stop) => {
    let thumbnailDone!: (url: string) => void
    const sending = page.chat.sendFile(bytes(10, 'image/png'), 'a.png', {
      type: 'image/png',
      thumbnailUrlPromise: new Promise<string>((done) => (thumbnailDone = done)),
    })
    await vi.waitFor(() => expect(list().at(-1)?.file_url).toMatch(/^http:/))
    stop(list().at(-1)!.id)
    thumbnailDone('http://localhost:8080/media/thumb.png')
    await sending.catch(() => undefined)
    expect(frames()).toEqual([])
  })

  it('a network failure keeps the file for a retry in its own channel; an HTTP failure does not', async () => {
    page.chat.addPendingFile('local-1', bytes(10), 'a.pdf')
    page.service.fail(/\/upload\/file$/, 'network')
    await expect(page.chat.sendFile(bytes(10), 'a.pdf', { tempId: 'local-1' })).rejects.toThrow()
    expect(list()[0].status).toBe('failed')
    expect(page.chat.hasFailedFile('local-1')).toBe(true)

    // The user moved on to another conversation; the retry stays where the message is.
    page.channels.activeChannelId = 'c2'
    await page.chat.retryFailedFiles()
    expect(list('c2')).toEqual([])
    expect(list().map((m) => m.id)).toEqual(['local-1'])
    expect(frames().map((f) => [f.payload.channel_id, f.payload.temp_id])).toEqual([[CHANNEL, 'local-1']])
    expect(page.chat.hasFailedFile('local-1')).toBe(false)

    page.chat.addPendingFile('local-2', bytes(10), 'b.pdf')
    page.service.fail(/\/upload\/file$/, { status: 500 })
    await expect(page.chat.sendFile(bytes(10), 'b.pdf', { tempId: 'local-2' })).rejects.toThrow()
    expect(page.chat.findMessage('local-2')?.status).toBe('failed')
    expect(page.chat.hasFailedFile('local-2')).toBe(false)
  })

  it.each([
    ['cancelled', (id: string) => page.chat.cancelUpload(id)],
    ['discarded', (id: string) => page.chat.discardLocal(id)],
  ])('a message %s during its upload is gone, sends nothing and leaves no retry', async (_name, drop) => {
    page.chat.addPendingFile('local-1', bytes(10), 'a.pdf')
    const release = page.service.hold(/\/upload\/file$/)
    const sent = page.chat.sendFile(bytes(10), 'a.pdf', { tempId: 'local-1' })
    await vi.waitFor(() => expect(uploads()).toEqual(['/file']))
    drop('local-1')
    release()
    await sent
    expect(list()).toEqual([])
    expect(frames()).toEqual([])
    expect(page.chat.hasFailedFile('local-1')).toBe(false)
    expect(page.chat.uploadProgress).toEqual({})
  })
})

describe('sending an album', () => {
  const items = (...sizes: number[]) =>
    sizes.map((size, i) => ({ blob: bytes(size, 'image/jpeg'), name: `p${i}.jpg`, type: 'image/jpeg', width: 10 }))

  it('uploads the items one after another and sends one frame with every attachment', async () => {
    await page.chat.sendAlbum(items(10, 20, 30), { caption: 'trip' })
    expect(uploads()).toEqual(['/file', '/file', '/file'])
    const [f] = frames()
    expect(f.payload.content).toBe('trip')
    expect((f.payload.attachments as { name: string; size: number }[]).map((a) => [a.name, a.size])).toEqual([
      ['p0.jpg', 10],
      ['p1.jpg', 20],
      ['p2.jpg', 30],
    ])
    const m = list().at(-1)!
    expect(m.attachments?.map((a) => a.id)).toEqual([0, 1, 2].map((i) => `${m.id}-${i}`))
    expect(m.file_url).toBe(m.attachments![0].url)
    expect(revoked.sort()).toEqual(created.sort())
  })

  it('reports progress by bytes, and the item percent alone when the album has no bytes', async () => {
    /** Runs an album with every upload held until the first item is done and the second is under way. */
    async function midway(sizes: number[]) {
      const first = page.service.hold(/\/upload\/file$/)
      const before = uploads().length
      const sent = page.chat.sendAlbum(items(...sizes))
      await vi.waitFor(() => expect(uploads()).toHaveLength(before + 1))
      const second = page.service.hold(/\/upload\/file$/)
      first()
      await vi.waitFor(() => expect(uploads()).toHaveLength(before + 2))
      const id = list().at(-1)!.id
      const seen = [page.chat.uploadProgress[id], [...page.chat.uploadItemProgress[id]]]
      second()
      await sent
      return seen
    }
    expect(await midway([10, 30])).toEqual([25, [100, 0]])
    expect(await midway([0, 0])).toEqual([100, [100, 0]])
  })

  it('one item failing on the network fails the album; a retry uploads all three under the same id', async () => {
    const plain = answerFile
    let n = 0
    answerFile = (file, type) => {
      if (++n === 2) throw new Error('the network went away')
      return plain(file, type)
    }
    await expect(page.chat.sendAlbum(items(1, 1, 1))).rejects.toThrow()
    const m = list().at(-1)!
    expect(m.status).toBe('failed')
    expect(page.chat.hasFailedFile(m.id)).toBe(true)
    await page.chat.retryFile(m.id)
    expect(n).toBe(5)
    expect(frames().map((f) => f.payload.temp_id)).toEqual([m.id])
    expect(list().filter((x) => x.id === m.id)).toHaveLength(1)
  })
})

describe('pending voice notes', () => {
  it('go into the thread with the thread reply target', async () => {
    page.service.add({ seq: 1 })
    await page.chat.loadHistory(CHANNEL)
    page.chat.addPendingVoice('local-v', 3, [1, 2], CHANNEL, 'm1')
    const reply = page.chat.channelState(CHANNEL)!.threads.get('m1')!.replies[0]
    expect(reply).toMatchObject({
      id: 'local-v',
      thread_root_id: 'm1',
      reply_to_id: 'm1',
      voice_duration: 3,
      status: 'pending',
    })
  })
})
