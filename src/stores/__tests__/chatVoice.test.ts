// The voice-note store over the real chat store and socket (chat harness), the real
// recorder and web back-end over a scripted microphone, and a scripted upload.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { stubMicrophone } from '../../services/__tests__/voiceMedia'
import { CHANNEL, chatPage, serviceMessage, type ChatPage } from '../chat/__tests__/harness'

const upload = vi.hoisted(() => ({ answers: [] as unknown[], calls: [] as { name: string; duration: number }[] }))

vi.mock('@/data/uploads/endpoints', () => ({
  uploadVoiceFile: vi.fn(
    async (
      _t: string,
      file: Blob,
      duration: number,
      onProgress?: (p: number) => void,
      _s?: unknown,
      o?: { fileName?: string },
    ) => {
      upload.calls.push({ name: o?.fileName ?? '', duration })
      onProgress?.(50)
      const answer = upload.answers.shift() ?? { url: 'http://localhost:8080/media/v1.webm', duration }
      if (answer instanceof Error) throw answer
      expect(file.size).toBeGreaterThan(0)
      return answer
    },
  ),
}))

let page: ChatPage
let voice: Awaited<ReturnType<typeof load>>
let track: { stop: ReturnType<typeof vi.fn> }

async function load() {
  const { useChatVoiceStore } = await import('../chatVoice')
  return useChatVoiceStore()
}

const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms)
const voiceFrames = () => page.sent().filter((f) => f.type === 'send_message' && f.payload.voice_url)
const voicing = () =>
  page
    .sent()
    .filter((f) => f.type === 'activity' && f.payload.kind === 'voicing')
    .map((f) => f.payload.state)

async function record(ms: number): Promise<void> {
  await voice.start()
  await tick(ms)
  await voice.stop()
}

beforeEach(async () => {
  upload.answers.length = 0
  upload.calls.length = 0
  page = await chatPage({ cache: false })
  vi.useFakeTimers({ shouldAdvanceTime: false })
  track = stubMicrophone('audio/webm;codecs=opus', 4000)
  voice = await load()
})

afterEach(async () => {
  vi.useRealTimers()
  await page.dispose()
})

describe('a voice note', () => {
  it('is shown pending, uploaded and announced with its url, duration, waveform and reply', async () => {
    page.chat.replyTo = serviceMessage(3)
    await voice.start()
    expect(voice.state).toBe('recording')
    await tick(2000)
    expect(voice.durationMs).toBeGreaterThanOrEqual(1800)
    expect(voice.liveWaveform.length).toBeGreaterThan(0)
    await voice.stop()

    expect(upload.calls).toEqual([{ name: 'recording.webm', duration: 2 }])
    const [frame] = voiceFrames()
    expect(frame.payload).toMatchObject({
      channel_id: CHANNEL,
      content: '',
      voice_url: 'http://localhost:8080/media/v1.webm',
      voice_duration: 2,
      reply_to_id: 'm3',
      quote: true,
    })
    const id = frame.payload.temp_id as string
    expect(id).toMatch(/^local-\d+-[0-9a-z]{1,6}$/)
    expect(page.chat.findMessage(id)).toMatchObject({ status: 'pending', voice_duration: 2, reply_to_id: 'm3' })
    expect(page.chat.uploadProgress[id]).toBe(100)
    await tick(600)
    expect(page.chat.uploadProgress[id]).toBeUndefined()
    expect(voicing()).toEqual(['start', 'stop'])
    expect(track.stop).toHaveBeenCalled()
  })

  it('recorded in a thread replies to the root without quote', async () => {
    page.chat.setViewingThread('m7')
    await record(1500)
    const [frame] = voiceFrames()
    expect(frame.payload).toMatchObject({ reply_to_id: 'm7', quote: false })
    expect(page.chat.threadFor('m7', page.chat.channelState(CHANNEL)).replies.map((r) => r.id)).toEqual([
      frame.payload.temp_id,
    ])
  })

  it('released after 0.3 s reports "too-short" and leaves no message', async () => {
    await record(300)
    expect(voice.lastError?.code).toBe('too-short')
    expect(page.ids()).toEqual([])
    expect(upload.calls).toEqual([])
    expect(voicing()).toEqual(['start', 'stop'])
  })

  it('recorded while the socket is down reports "offline" before any upload, twice as two reports', async () => {
    page.socket.disconnectSocket()
    await record(1000)
    const first = voice.lastError
    await record(1000)
    expect(first?.code).toBe('offline')
    expect(voice.lastError).toMatchObject({ code: 'offline' })
    expect(voice.lastError?.nonce).not.toBe(first?.nonce)
    expect(upload.calls).toEqual([])
    expect(page.ids()).toEqual([])
  })

  it('that fails to upload is kept; retry uploads it again under the same id', async () => {
    upload.answers.push(new TypeError('Failed to fetch'))
    await record(1200)
    const [id] = page.ids()
    expect(page.chat.findMessage(id)?.status).toBe('failed')
    expect(voice.lastError?.code).toBe('upload-failed')
    expect(voice.hasFailedRecording(id)).toBe(true)
    expect(voiceFrames()).toEqual([])

    upload.answers.push({ url: '' })
    await voice.retryUpload(id)
    expect(voice.lastError?.code).toBe('upload-failed')

    await voice.retryUpload(id)
    expect(upload.calls).toHaveLength(3)
    expect(voiceFrames().map((f) => f.payload.temp_id)).toEqual([id])
    expect(page.chat.findMessage(id)?.status).toBe('pending')
    expect(voice.hasFailedRecording(id)).toBe(false)
  })

  it('stops by itself at five minutes and is sent; the voicing indicator stops', async () => {
    await voice.start()
    await tick(299_900)
    expect(voice.remainingMs).toBeLessThanOrEqual(300)
    await tick(200)
    await vi.waitFor(() => expect(voiceFrames()).toHaveLength(1))
    expect(voiceFrames()[0].payload.voice_duration).toBe(300)
    expect(voice.state).toBe('idle')
    expect(voicing().at(-1)).toBe('stop')
  })

  it('cancelled sends nothing and frees the microphone', async () => {
    await voice.start()
    voice.setCancelIntent(true)
    voice.setCancelProgress(3)
    expect(voice.cancelProgress).toBe(1)
    await voice.cancel()
    expect(voice.state).toBe('idle')
    expect(voice.cancelIntent).toBe(false)
    expect(track.stop).toHaveBeenCalled()
    expect(upload.calls).toEqual([])
  })
})

describe('reset', () => {
  it('while recording releases the microphone', async () => {
    await voice.start()
    await tick(1000)
    voice.reset()
    await tick(0)
    expect(track.stop).toHaveBeenCalled()
    expect(voice.state).toBe('idle')
    await tick(400_000)
    expect(upload.calls).toEqual([])
    await voice.start()
    expect(voice.state).toBe('recording')
  })

  it('while the microphone is still opening releases it once it opened', async () => {
    void voice.start()
    voice.reset()
    await tick(0)
    await vi.waitFor(() => expect(track.stop).toHaveBeenCalled())
    expect(voice.state).toBe('idle')
  })
})
