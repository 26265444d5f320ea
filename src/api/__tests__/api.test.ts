import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { json, stubFetch, webPage } from '@/services/__tests__/helpers'
import { defaultClientConfig } from '@/types/config'
import * as channels from '@/api/channels'
import { loadConfig } from '@/api/config'
import * as members from '@/api/members'
import * as messages from '@/api/messages'
import * as uploads from '@/data/uploads/endpoints'

const ORIGIN = 'http://localhost:8080'

describe('REST modules', () => {
  let fetched: ReturnType<typeof stubFetch>
  let reply: unknown
  beforeEach(() => {
    webPage()
    reply = { messages: [] }
    fetched = stubFetch(() => json(reply))
  })
  afterEach(() => vi.unstubAllGlobals())

  const last = () => {
    const { url, init } = fetched.calls.at(-1)!
    const body = typeof init.body === 'string' ? JSON.parse(init.body) : init.body
    return [init.method, url.slice(ORIGIN.length), body]
  }

  it.each<[string, () => Promise<unknown>, [string, string, unknown]]>([
    [
      'ids are encoded path segments',
      () => messages.deleteChannelMessage('t/1', 'c?2', '../m'),
      ['DELETE', '/teams/t%2F1/channels/c%3F2/messages/..%2Fm', undefined],
    ],
    [
      'only the given query values are sent',
      () => messages.getChannelMessages('t', 'c', { limit: 50 }),
      ['GET', '/teams/t/channels/c/messages?limit=50', undefined],
    ],
    [
      'a zero is a value',
      () => messages.getChannelMessages('t', 'c', { afterSeq: 0, limit: 100, order: 'asc' }),
      ['GET', '/teams/t/channels/c/messages?after_seq=0&limit=100&order=asc', undefined],
    ],
    [
      'thread paging',
      // The stand-in reply here has no root: only the request is checked.
      () => messages.getMessageThread('t', 'c', 'm', { beforeSeq: 9 }).catch(() => null),
      ['GET', '/teams/t/channels/c/messages/m/thread?before_seq=9', undefined],
    ],
    [
      'translate',
      () => messages.postMessageTranslate('t', 'c', 'm', 'km'),
      ['POST', '/teams/t/channels/c/messages/m/translate', { target_lang: 'km' }],
    ],
    [
      'transcribe has no body',
      () => messages.postMessageTranscribe('t', 'c', 'm'),
      ['POST', '/teams/t/channels/c/messages/m/transcribe', undefined],
    ],
    [
      'reaction',
      () => messages.putMessageReaction('t', 'c', 'm', '👍'),
      ['PUT', '/teams/t/channels/c/messages/m/reaction', { emoji: '👍' }],
    ],
    [
      'clear history',
      () => messages.deleteChannelMessages('t', 'c'),
      ['DELETE', '/teams/t/channels/c/messages', undefined],
    ],
    ['pins', () => messages.getChannelPins('t', 'c'), ['GET', '/teams/t/channels/c/pins', undefined]],
    ['read marker', () => channels.putChannelRead('t', 'c', 42), ['PUT', '/teams/t/channels/c/read', { seq: 42 }]],
    [
      'notify level',
      () => channels.putChannelNotify('t', 'c', 'mentions'),
      ['PUT', '/teams/t/channels/c/notify', { notify_level: 'mentions' }],
    ],
    [
      'pinned order',
      () => channels.putPinnedChannelsOrder('t', ['a', 'b']),
      ['PUT', '/teams/t/pinned-channels/order', { channel_ids: ['a', 'b'] }],
    ],
    [
      'channel member role',
      () => channels.patchChannelMember('t', 'c', 'u 1', 'admin'),
      ['PATCH', '/teams/t/channels/c/members/u%201', { role: 'admin' }],
    ],
    ['direct conversation', () => channels.postTeamDm('t', 'u'), ['POST', '/teams/t/dms', { user_id: 'u' }]],
    [
      'board feed paging',
      () => channels.getBoardNotifications('t', { limit: 20, before: '2026-01-01T00:00:00Z', beforeId: 'n1' }),
      ['GET', '/teams/t/board-notifications?limit=20&before=2026-01-01T00%3A00%3A00Z&before_id=n1', undefined],
    ],
    [
      'mark all board items read',
      () => channels.postBoardNotificationsRead('t'),
      ['POST', '/teams/t/board-notifications/read', {}],
    ],
    [
      'mark a card read',
      () => channels.postBoardNotificationsRead('t', { cardId: 'k' }),
      ['POST', '/teams/t/board-notifications/read', { card_id: 'k' }],
    ],
    [
      'new member',
      () => members.postTeamMember('t', 'Dara', '+855'),
      ['POST', '/teams/t/members', { display_name: 'Dara', phone: '+855', role: 'member' }],
    ],
    [
      'authenticator reset',
      () => members.postMemberResetTotp('t', 'u'),
      ['POST', '/teams/t/members/u/reset-totp', undefined],
    ],
    [
      'avatar',
      () => members.putProfileAvatar('t', 'https://a'),
      ['PUT', '/teams/t/profile/avatar', { avatar_url: 'https://a' }],
    ],
  ])('%s', async (_name, call, expected) => {
    await call()
    expect(last()).toEqual(expected)
  })

  it.each<[string, () => Promise<unknown>]>([
    ['a channel list', () => channels.getTeamChannels('')],
    ['a message page', () => messages.getChannelMessages('t', '')],
    ['a member change', () => members.patchTeamMember('t', '', 'admin')],
    ['an upload', () => uploads.uploadFile('', new Blob(['x']), 'x.txt')],
  ])('%s with an empty id rejects before any request, never throws', async (_name, call) => {
    let pending: Promise<unknown> | undefined
    expect(() => {
      pending = call()
    }).not.toThrow()
    await expect(pending).rejects.toThrow('empty id in a request path')
    expect(fetched.calls).toHaveLength(0)
  })

  it('paging flags count only when exactly true', async () => {
    reply = { messages: [{ id: 'm1' }], has_more: 'true' }
    expect(await messages.getChannelMessages('t', 'c')).toEqual({ messages: [{ id: 'm1' }], has_more: false })
    reply = { message: { id: 'm' }, before: [], after: [], has_more_before: true, has_more_after: 1 }
    expect(await messages.getMessageContext('t', 'c', 'm')).toMatchObject({
      has_more_before: true,
      has_more_after: false,
    })
  })

  it.each<[string, () => Promise<unknown>, string, [string, string][]]>([
    [
      'a file without a type',
      () => uploads.uploadFile('t', new Blob(['x']), 'a.pdf'),
      '/teams/t/upload/file',
      [['file', 'a.pdf']],
    ],
    [
      'a file with a type',
      () => uploads.uploadFile('t', new Blob(['x']), 'a.pdf', 'application/pdf'),
      '/teams/t/upload/file',
      [
        ['file', 'a.pdf'],
        ['mime_type', 'application/pdf'],
      ],
    ],
    [
      'a voice note without a name',
      () => uploads.uploadVoiceFile('t', new Blob(['x']), 3.5),
      '/teams/t/upload/voice',
      [
        ['file', 'recording.opus'],
        ['duration', '3.5'],
      ],
    ],
    [
      'an avatar',
      () => uploads.uploadAvatarImage('t', new Blob(['x']), 'me.png', 'image/png'),
      '/teams/t/upload/avatar',
      [
        ['file', 'me.png'],
        ['mime_type', 'image/png'],
      ],
    ],
  ])('uploads %s as a multipart form', async (_name, call, path, fields) => {
    // Recorded at append: the test page's FormData drops the file name a browser keeps.
    const append = vi.spyOn(FormData.prototype, 'append')
    await call()
    expect(last().slice(0, 2)).toEqual(['POST', path])
    expect(append.mock.calls.map(([k, v, name]) => [k, typeof v === 'string' ? v : name])).toEqual(fields)
  })
})

describe('loadConfig', () => {
  beforeEach(() => webPage())
  afterEach(() => vi.unstubAllGlobals())

  it.each<[string, unknown, object]>([
    [
      'a full reply replaces every value',
      {
        max_upload_size_bytes: 1,
        max_video_size_bytes: 2,
        max_video_duration_seconds: 3,
        upload_chunk_size: 4,
        max_message_length: 5,
        features: { translation: true, transcription: true, calls: true },
      },
      {
        maxUploadSizeBytes: 1,
        maxVideoSizeBytes: 2,
        maxVideoDurationSeconds: 3,
        uploadChunkSize: 4,
        maxMessageLength: 5,
        features: { translation: true, transcription: true, calls: true },
      },
    ],
    [
      'a partial reply keeps the defaults it leaves out',
      { max_video_size_bytes: 2 },
      { ...defaultClientConfig(), maxVideoSizeBytes: 2 },
    ],
    [
      'features count only when exactly true',
      { features: { translation: 'yes', calls: true } },
      { ...defaultClientConfig(), features: { translation: false, transcription: false, calls: true } },
    ],
    [
      'an unusable limit keeps its default',
      { upload_chunk_size: 0, max_upload_size_bytes: '9' },
      defaultClientConfig(),
    ],
  ])('%s', async (_name, body, expected) => {
    stubFetch(() => json(body))
    const current = { ...defaultClientConfig(), features: { translation: true, transcription: true, calls: true } }
    expect(await loadConfig(current)).toEqual(expected)
  })

  it('a failure keeps the present values and logs', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    stubFetch(() => json({ error: 'down' }, 503))
    const current = { ...defaultClientConfig(), uploadChunkSize: 7 }
    expect(await loadConfig(current)).toBe(current)
    expect(warn.mock.calls[0][0]).toBe('[chat] failed to load config, using defaults')
  })
})
