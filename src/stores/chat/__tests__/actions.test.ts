import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Channel } from '../../../types/channel'
import type { Message, Reaction } from '../../../types/message'
import { channel } from '../../__tests__/fixtures'
import { CHANNEL, ME, chatPage, serviceMessage, type ChatPage } from './harness'

let page: ChatPage

beforeEach(async () => {
  page = await chatPage()
})

afterEach(async () => {
  vi.useRealTimers()
  await page.dispose()
})

const me = { id: ME, name: 'Me', avatar_url: null }
const u = (id: string) => ({ id, name: id, avatar_url: null })
const msg = (id = 'm1') => page.chat.findMessage(id)!

async function loaded(...messages: Partial<Message>[]) {
  for (const m of messages) page.service.add(m)
  await page.chat.loadHistory(CHANNEL)
}

const writes = () =>
  page.service.requests
    .filter((r) => r.method !== 'GET')
    .map((r) => `${r.method} ${r.path.replace(/^.*\/messages\//, '')}`)

describe('reactions', () => {
  const group = (emoji: string, count: number, reacted: boolean, users?: ReturnType<typeof u>[]): Reaction => ({
    emoji,
    count,
    reacted,
    ...(users ? { users } : {}),
  })

  it.each<[string, Reaction[], string, Reaction[], string]>([
    ['adds a new group', [], '👍', [group('👍', 1, true, [me])], 'PUT m1/reaction'],
    [
      'joins a group and keeps three names',
      [group('👍', 3, false, [u('a'), u('b'), u('c')])],
      '👍',
      [group('👍', 4, true, [u('a'), u('b'), u('c')])],
      'PUT m1/reaction',
    ],
    [
      'replaces the held emoji in one PUT',
      [group('👍', 1, true, [me]), group('🎉', 2, false, [u('a'), u('b')])],
      '🎉',
      [group('🎉', 3, true, [u('a'), u('b'), me])],
      'PUT m1/reaction',
    ],
    [
      'choosing the held emoji removes it',
      [group('👍', 2, true, [u('a'), me]), group('🎉', 1, false)],
      '👍',
      [group('🎉', 1, false), group('👍', 1, false, [u('a')])],
      'DELETE m1/reaction',
    ],
  ])('%s', async (_name, present, emoji, expected, request) => {
    await loaded({ seq: 1, reactions: present })
    page.service.on('PUT', /\/reaction$/, () => null).on('DELETE', /\/reaction$/, () => null)
    await page.chat.setReaction('m1', emoji)
    expect(msg().reactions).toEqual(expected)
    expect(writes()).toEqual([request])
  })

  it('a refused change puts back exactly the previous groups', async () => {
    const present = [group('👍', 2, true, [u('a'), me]), group('🎉', 1, false, [u('b')])]
    await loaded({ seq: 1, reactions: present }, { seq: 2 })
    page.service.fail(/\/reaction$/, { status: 500 })
    await expect(page.chat.setReaction('m1', '🎉')).rejects.toThrow()
    expect(msg().reactions).toEqual(present)
    page.service.fail(/\/reaction$/, 'network')
    await expect(page.chat.setReaction('m2', '🎉')).rejects.toThrow()
    expect('reactions' in msg('m2')).toBe(false)
  })

  it('an event sets the marker from actor_emoji for the user, and keeps it for others', async () => {
    await loaded({ seq: 1, reactions: [group('👍', 1, true, [me])] })
    const groups = [
      { emoji: '👍', count: 1, users: [me] },
      { emoji: '🎉', count: 2, users: [u('a'), u('b')] },
    ]
    page.chat.applyReactionsUpdate('m1', groups, 'a', '🎉', CHANNEL)
    expect(msg().reactions!.map((r) => `${r.emoji}${r.count}${r.reacted ? '*' : ''}`)).toEqual(['🎉2', '👍1*'])
    page.chat.applyReactionsUpdate('m1', groups, ME, '🎉', CHANNEL)
    expect(msg().reactions!.map((r) => r.reacted)).toEqual([true, false])
    page.chat.applyReactionsUpdate('m1', groups, ME, null, CHANNEL)
    expect(msg().reactions!.some((r) => r.reacted)).toBe(false)
  })
})

describe('pins', () => {
  const pin = (id: string, at = '2026-01-02T00:00:00Z') => ({ message_id: id, pinned_at: at, pinned_by: 'u2' })

  it('follows the service list and reloads once when it names a message not loaded', async () => {
    await loaded({ seq: 1 }, { seq: 2 })
    let loads = 0
    page.service.on('GET', /\/pins$/, () => {
      loads++
      return { messages: [serviceMessage(9, { pinned_at: 'x' }), serviceMessage(2)] }
    })
    page.chat.applyPinned(CHANNEL, [pin('m2')])
    expect(page.chat.pinnedIn(CHANNEL).map((m) => m.id)).toEqual(['m2'])
    expect(msg('m2').pinned_at).toBe('2026-01-02T00:00:00Z')
    expect(loads).toBe(0)

    page.chat.applyPinned(CHANNEL, [pin('m9'), pin('m2')])
    await vi.waitFor(() => expect(loads).toBe(1))
    await vi.waitFor(() => expect(page.chat.pinnedIn(CHANNEL).map((m) => m.id)).toEqual(['m9', 'm2']))
    expect(page.chat.pinnedIn(CHANNEL).every((m) => m.status === 'sent')).toBe(true)

    page.chat.applyPinned(CHANNEL, [])
    expect(msg('m2')).toMatchObject({ pinned_at: null, pinned_by: null })
    expect(page.chat.pinnedIn(CHANNEL)).toEqual([])
  })

  it('asks the service and changes nothing locally until its event', async () => {
    await loaded({ seq: 1 })
    page.service.on('PUT', /\/pin$/, () => null)
    await page.chat.setPinned('m1', true)
    expect(writes()).toEqual(['PUT m1/pin'])
    expect(msg().pinned_at).toBeUndefined()
  })
})

describe('deletion', () => {
  it('a refused deletion leaves the message; an accepted one removes it everywhere', async () => {
    await loaded({ seq: 1 }, { seq: 2 })
    page.service.fail(/\/messages\/m1$/, { status: 403 })
    await expect(page.chat.deleteMessage('m1')).rejects.toThrow()
    expect(page.ids()).toEqual(['m1', 'm2'])
    page.service.on('DELETE', /\/messages\/m1$/, () => null)
    await page.chat.deleteMessage('m1')
    expect(page.ids()).toEqual(['m2'])
  })

  it('deleting an older message reloads no channel list, even when its frame follows the reply', async () => {
    await loaded({ seq: 1 }, { seq: 2 })
    page.service.channelRows = [
      channel(CHANNEL, { last_message: { seq: 2, created_at: '2026-01-01T00:00:02.000Z' } as Channel['last_message'] }),
    ]
    await page.channels.loadChannels('t1')
    const listLoads = () => page.service.count(/\/teams\/t1\/channels$/)
    const before = listLoads()
    page.service.on('DELETE', /\/messages\/m1$/, () => null)
    await page.chat.deleteMessage('m1')
    page.chat.applyDeleted('m1', undefined, CHANNEL) // the service's message_deleted frame
    await new Promise((r) => setTimeout(r, 0))
    expect(listLoads()).toBe(before)
    // The newest message's deletion still refreshes the preview.
    page.chat.applyDeleted('m2', undefined, CHANNEL)
    await vi.waitFor(() => expect(listLoads()).toBe(before + 1))
  })

  it('a counted reply lowers its root once and never below 0', async () => {
    await loaded({ seq: 1, reply_count: 0 })
    page.chat.receiveMessage(serviceMessage(2, { thread_root_id: 'm1' }), CHANNEL)
    expect(msg().reply_count).toBe(1)
    page.chat.applyDeleted('m2', 'm1', CHANNEL)
    page.chat.applyDeleted('m2', 'm1', CHANNEL)
    page.chat.applyDeleted('m3', 'm1', CHANNEL)
    expect(msg().reply_count).toBe(0)
  })
})

describe('translation and transcription', () => {
  type Answer = unknown | { status: number; code?: string } | 'network'
  async function translate(answer: Answer, extra: Partial<Message> = {}) {
    await loaded({ seq: 1, ...extra })
    page.service.on('POST', /\/translate$/, () => {
      if (answer === 'network') throw new Error('gone')
      const a = answer as { status?: unknown; code?: string }
      if (typeof a.status === 'number') {
        return new Response(JSON.stringify({ error: 'x', code: a.code ?? 'other' }), { status: a.status })
      }
      return answer
    })
    page.service.on('GET', /^\/config$/, () => ({ upload_chunk_size: 1, features: { translation: false } }))
    await page.chat.requestTranslation(CHANNEL, 'm1')
    return page.chat.translationState.get('m1')
  }

  it.each<[string, Answer, Partial<Message>, unknown]>([
    [
      'done',
      { status: 'done', translation: 'សួស្តី', source_lang: 'en' },
      {},
      { translations: { en: { status: 'ready', text: 'សួស្តី', sourceLang: 'en' } }, expanded: true },
    ],
    [
      'a voice note being transcribed',
      { status: 'transcribing' },
      { voice_url: 'http://localhost:8080/media/v.ogg' },
      { translations: { en: { status: 'loading' } }, expanded: false, stage: 'transcribing' },
    ],
    [
      '422 too_long',
      { status: 422, code: 'too_long' },
      {},
      { translations: { en: { status: 'too_long' } }, expanded: false },
    ],
    ['another 422', { status: 422 }, {}, undefined],
    ['503', { status: 503 }, {}, { translations: { en: { status: 'failed' } }, expanded: false }],
    [
      'offline',
      'network',
      {},
      { translations: { en: { status: 'failed', error: 'errors.offline' } }, expanded: false },
    ],
  ])('%s', async (_name, answer, extra, expected) => {
    expect(await translate(answer, extra)).toEqual(expected)
  })

  it('a 503 reloads the configuration', async () => {
    await translate({ status: 503 })
    await vi.waitFor(() => expect(page.chat.config.uploadChunkSize).toBe(1))
  })

  it('a voice note finishes through the transcript and translation events', async () => {
    await translate({ status: 'transcribing' }, { voice_url: 'http://localhost:8080/media/v.ogg' })
    page.ws.receive({
      type: 'transcript_ready',
      payload: { channel_id: CHANNEL, message_id: 'm1', status: 'ready', transcript: 'hi', source_lang: 'en' },
    })
    page.chat.subscribe()
    page.ws.receive({
      type: 'transcript_ready',
      payload: { channel_id: CHANNEL, message_id: 'm1', status: 'ready', transcript: 'hi', source_lang: 'en' },
    })
    expect(page.chat.translationState.get('m1')).toMatchObject({
      transcript: { status: 'ready', text: 'hi' },
      stage: 'translating',
    })
    page.ws.receive({
      type: 'translation_ready',
      payload: { channel_id: CHANNEL, message_id: 'm1', target_lang: 'en', status: 'ready', translation: 'hello' },
    })
    expect(page.chat.translationState.get('m1')).toEqual({
      translations: { en: { status: 'ready', text: 'hello' } },
      transcript: { status: 'ready', text: 'hi', sourceLang: 'en' },
      expanded: true,
    })
    // A ready translation is never asked for again.
    await page.chat.requestTranslation(CHANNEL, 'm1')
    expect(page.service.count(/\/translate$/)).toBe(1)
  })

  it('an event that finishes the translation before the reply comes is kept', async () => {
    await loaded({ seq: 1, voice_url: 'http://localhost:8080/media/v.ogg' })
    page.service.on('POST', /\/translate$/, () => ({ status: 'transcribing' }))
    page.chat.subscribe()
    const release = page.service.hold(/\/translate$/)
    const asked = page.chat.requestTranslation(CHANNEL, 'm1')
    await vi.waitFor(() => expect(page.service.count(/\/translate$/)).toBe(1))
    const ready = { channel_id: CHANNEL, message_id: 'm1', target_lang: 'en', status: 'ready', translation: 'hello' }
    page.ws.receive({ type: 'translation_ready', payload: ready })
    release()
    await asked
    expect(page.chat.translationState.get('m1')).toEqual({
      translations: { en: { status: 'ready', text: 'hello' } },
      expanded: true,
    })
  })
})
