import { describe, expect, it } from 'vitest'
import type { Call } from '@/types/call'
import type { Message } from '@/types/message'
import { ALL_EMOJIS, EMOJI_CATEGORIES, findEmoji } from '../emoji'
import { formatClockTime, formatDuration, formatFileSize, formatNameList, getInitials } from '../format'
import { isMentionForUser, isUserMentioned, sortReactions } from '../mentions'
import {
  buildReplyPreview,
  formatCallLog,
  formatMessageNotificationBody,
  formatMessageNotificationTitle,
  formatMessagePreview,
  formatReactionNotificationBody,
  formatReactionNotificationTitle,
  formatSystemMessage,
  getMessageThumbnailUrl,
  getMessageVideoUrl,
  type PreviewSource,
} from '../previews'
import { isSystemMessage } from '@/types/message'
import { t } from './i18n'

const image = { file_url: 'https://m/a.jpg', file_mime_type: 'image/jpeg', file_name: 'a.jpg' }
const video = { file_url: 'https://m/v.mp4', file_mime_type: 'video/mp4', file_thumbnail_url: 'https://m/v.jpg' }
const pdf = { file_url: 'https://m/r.pdf', file_mime_type: 'application/pdf', file_name: 'report.pdf' }

describe('message previews', () => {
  it.each<[string, PreviewSource, string]>([
    ['text, trimmed', { content: '  hello  ' }, 'hello'],
    ['a code block as one line', { content: '```js\nconst a = 1\n  a++\n```' }, 'const a = 1 a++'],
    [
      'a markdown block as plain text',
      { content: '```md\n# Title\n**bold** and [link](a.io)\n```' },
      'Title bold and link',
    ],
    ['an empty markdown block falls through', { content: '```md\n---\n```', ...image }, 'Photo'],
    ['blank text with a voice note', { content: '   ', voice_url: 'v.webm' }, 'Voice message'],
    ['an album of photos', { ...image, attachment_count: 3 }, '3 photos'],
    ['an album of videos', { ...video, attachment_count: 3 }, '3 videos'],
    ['a mixed album', { ...pdf, attachment_count: 2 }, '2 files'],
    ['an album message of our own', { ...image, attachments: [{}, {}, {}, {}] }, '4 photos'],
    ['one video counted', { ...video, attachment_count: 1 }, 'Video'],
    ['a photo', image, 'Photo'],
    ['a file by name', pdf, 'report.pdf'],
    ['a file without a name', { file_url: 'x', file_mime_type: 'application/zip' }, 'File'],
    ['nothing at all', {}, 'Message...'],
  ])('%s', (_name, message, expected) => {
    expect(formatMessagePreview(message, t)).toBe(expected)
  })

  it('picks thumbnails and video URLs by type', () => {
    expect(getMessageThumbnailUrl(image)).toBe('https://m/a.jpg')
    expect(getMessageThumbnailUrl({ ...image, file_thumbnail_url: 'https://m/t.jpg' })).toBe('https://m/t.jpg')
    expect(getMessageThumbnailUrl(video)).toBe('https://m/v.jpg')
    expect(getMessageThumbnailUrl(pdf)).toBeUndefined()
    expect(getMessageVideoUrl(video)).toBe('https://m/v.mp4')
    expect(getMessageVideoUrl(image)).toBeUndefined()
  })

  it('builds the reply preview of a message', () => {
    const message: Message = {
      id: 'm1',
      channel_id: 'c',
      sender_id: 'u',
      created_at: 't',
      content: 'look',
      ...image,
      attachments: [
        { id: 'a', position: 0, url: 'a', name: 'a', size: 1, mime_type: 'image/png' },
        { id: 'b', position: 1, url: 'b', name: 'b', size: 1, mime_type: 'image/png' },
      ],
    }
    expect(buildReplyPreview(message)).toEqual({
      id: 'm1',
      sender_name: '',
      content: 'look',
      voice_url: undefined,
      file_url: 'https://m/a.jpg',
      file_name: 'a.jpg',
      file_mime_type: 'image/jpeg',
      file_thumbnail_url: undefined,
      attachment_count: 2,
    })
    expect(buildReplyPreview({ ...message, attachments: undefined, sender_name: 'Dara' })).not.toHaveProperty(
      'attachment_count',
    )
  })
})

describe('notification texts', () => {
  const notice = { channelName: ' general ', senderName: ' Dara ', message: { content: 'hi' }, isMention: false }

  it.each<[string, object, string, string]>([
    ['a message', {}, 'general', 'Dara: hi'],
    ['a mention', { isMention: true, threadRootId: 'r' }, 'general', 'Dara mentioned you: hi'],
    ['a thread reply', { threadRootId: 'r' }, 'general', 'Dara replied: hi'],
    ['no sender, no channel', { senderName: ' ', channelName: '' }, 'New message', 'hi'],
    ['a photo', { message: image }, 'general', 'Dara: Photo'],
  ])('%s', (_name, change, title, body) => {
    const n = { ...notice, ...change }
    expect(formatMessageNotificationTitle(n, t)).toBe(title)
    expect(formatMessageNotificationBody(n, t)).toBe(body)
  })

  it('reactions, with and without the message', () => {
    const reaction = { channelName: '', actorName: '  ', emoji: '👍', message: { content: '`x`' } }
    expect(formatReactionNotificationTitle(reaction, t)).toBe('New reaction')
    expect(formatReactionNotificationBody(reaction, t)).toBe('Someone reacted 👍 to your message: x')
    expect(formatReactionNotificationBody({ ...reaction, actorName: 'Sok', message: null }, t)).toBe(
      'Sok reacted 👍 to your message',
    )
  })
})

describe('system messages', () => {
  it.each<[string, Partial<Message>, string]>([
    ['added', { kind: 'member_added', event_user_name: 'Dara' }, 'Dara was added to the channel'],
    ['removed', { kind: 'member_removed', event_user_name: 'Dara' }, 'Dara was removed from the channel'],
    ['left, nameless', { kind: 'member_left' }, 'Someone left the channel'],
    ['a call without its record', { kind: 'call' }, 'Call'],
    ['a user message', { kind: 'user' }, ''],
  ])('%s', (_name, message, expected) => {
    expect(formatSystemMessage(message, t)).toBe(expected)
  })

  it('are every kind but "user"', () => {
    expect(
      [undefined, 'user', 'member_left', 'call'].map((kind) => isSystemMessage({ kind: kind as Message['kind'] })),
    ).toEqual([false, false, true, true])
  })
})

describe('call log', () => {
  const call = (change: Partial<Call>): Call => ({
    id: 'k',
    team_id: 't',
    channel_id: 'c',
    is_group: false,
    kind: 'audio',
    state: 'ended',
    caller_id: 'me',
    callee_id: 'you',
    duration_s: 75,
    ...change,
  })

  it.each<[string, string, string, string]>([
    // outcome, kind, as caller, as the one called
    ['completed', 'audio', 'Call · 1:15', 'Call · 1:15'],
    ['completed', 'video', 'Video call · 1:15', 'Video call · 1:15'],
    ['declined', 'audio', 'Call declined', 'You declined a call'],
    ['declined', 'video', 'Video call declined', 'You declined a video call'],
    ['missed', 'audio', 'No answer', 'Missed call'],
    ['missed', 'video', 'No answer', 'Missed video call'],
    ['cancelled', 'audio', 'Cancelled call', 'Missed call'],
    ['cancelled', 'video', 'Cancelled video call', 'Missed video call'],
    ['busy', 'audio', 'Line busy', 'Missed call'],
    ['failed', 'video', 'Video call failed', 'Video call failed'],
    ['something-new', 'video', 'Video call', 'Video call'],
    ['constructor', 'audio', 'Call', 'Call'],
  ])('%s %s call', (outcome, kind, mine, theirs) => {
    const c = call({ outcome: outcome as Call['outcome'], kind: kind as Call['kind'] })
    expect(formatCallLog(c, t, 'me')).toBe(mine)
    expect(formatCallLog(c, t, 'you')).toBe(theirs)
    expect(formatSystemMessage({ kind: 'call', call: c }, t, 'me')).toBe(mine)
  })

  it.each<[Partial<Call>, string]>([
    [{ is_group: true, participant_ids: ['a', 'b', 'c'] }, 'Call · 1:15 · 3 people'],
    [{ is_group: true, participant_ids: ['a'], duration_s: null }, 'Call · 0:00 · 1 person'],
    [{ is_group: true, state: 'active', participant_ids: ['a', 'b'] }, 'Call in progress · 2 people'],
    [{ is_group: true, state: 'active' }, 'Call in progress · 0 people'],
  ])('group call %j', (change, expected) => {
    expect(formatCallLog(call(change), t, 'me')).toBe(expected)
  })

  it('without a call record', () => {
    expect(formatCallLog(null, t)).toBe('Call')
  })
})

describe('formatters', () => {
  it.each<[string | number, string]>([
    [new Date(2026, 0, 2, 0, 5).getTime(), '12:05 AM'],
    [new Date(2026, 0, 2, 12, 30).toISOString(), '12:30 PM'],
    [new Date(2026, 0, 2, 9, 7).toISOString(), '9:07 AM'],
    [new Date(2026, 0, 2, 23, 59).getTime(), '11:59 PM'],
    ['not a time', ''],
  ])('clock time of %j is %j', (time, expected) => {
    expect(formatClockTime(time)).toBe(expected)
  })

  it.each<[number | null, string]>([
    [0, '0:00'],
    [59.9, '0:59'],
    [61, '1:01'],
    [4500, '75:00'],
    [-5, '0:00'],
    [Number.NaN, '0:00'],
    [null, '0:00'],
  ])('duration of %j is %j', (seconds, expected) => {
    expect(formatDuration(seconds)).toBe(expected)
  })

  it.each<[number | null | undefined, string]>([
    [undefined, ''],
    [null, ''],
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024, '1.0 MB'],
    [5 * 1024 ** 3, '5120.0 MB'],
  ])('size of %j is %j', (bytes, expected) => {
    expect(formatFileSize(bytes)).toBe(expected)
  })

  it.each<[string | null, string]>([
    ['  ', '?'],
    [null, '?'],
    ['alpha beta gamma', 'AB'],
    ['dara', 'D'],
    ['  sok   chan ', 'SC'],
    ['😀 smile', '😀S'],
    ['សុខា ចាន់', 'សច'],
  ])('initials of %j are %j', (name, expected) => {
    expect(getInitials(name)).toBe(expected)
  })

  it.each<[string, string[], string]>([
    ['en', ['Dara', 'Sok', 'Chan'], 'Dara, Sok and Chan'],
    ['en', ['Dara', 'Sok'], 'Dara and Sok'],
    ['en', ['Dara'], 'Dara'],
    ['km', ['ដារ៉ា', 'សុខ', 'ចាន់'], 'ដារ៉ា, សុខ និង ចាន់'],
    ['zh', ['达拉', '索克', '陈'], '达拉、索克和陈'],
    ['not a locale!', ['a', 'b'], 'a, b'],
  ])('name list in %s', (locale, names, expected) => {
    expect(formatNameList(names, locale)).toBe(expected)
  })
})

describe('mentions and reactions', () => {
  it('address the right people', () => {
    expect(isMentionForUser({ kind: 'everyone' }, 'u1')).toBe(true)
    expect(isMentionForUser({ kind: 'user', user_id: 'u1' }, 'u1')).toBe(true)
    expect(isMentionForUser({ kind: 'user', user_id: 'u2' }, 'u1')).toBe(false)
    expect(isMentionForUser({ kind: 'card', user_id: 'u1' }, 'u1')).toBe(false)
    const mentions = [{ kind: 'user' as const, start_offset: 0, length: 2, user_id: 'u2' }]
    expect(isUserMentioned(mentions, 'u2')).toBe(true)
    expect(isUserMentioned(mentions, '')).toBe(false)
    expect(isUserMentioned(null, 'u2')).toBe(false)
  })

  it('sort by count, then by emoji code units, as a copy', () => {
    const list = [
      { emoji: '👍', count: 1 },
      { emoji: '❤️', count: 1 },
      { emoji: '🎉', count: Number.NaN },
      { emoji: '😂', count: 3 },
      { emoji: '🔥', count: 1 },
    ]
    expect(sortReactions(list).map((r) => r.emoji)).toEqual(['😂', '❤️', '👍', '🔥', '🎉'])
    expect(list[0].emoji).toBe('👍')
  })
})

describe('emoji catalogue', () => {
  it('holds 110 entries in seven categories, in order', () => {
    expect(EMOJI_CATEGORIES.map((c) => [c.id, c.emojis.length])).toEqual([
      ['smileys', 36],
      ['gestures', 15],
      ['hearts', 10],
      ['celebration', 11],
      ['animals', 12],
      ['food', 12],
      ['symbols', 14],
    ])
    expect(ALL_EMOJIS).toHaveLength(110)
    expect(new Set(ALL_EMOJIS.map((e) => e.emoji)).size).toBe(110)
    expect([ALL_EMOJIS[0], ALL_EMOJIS[36], ALL_EMOJIS[109]]).toEqual([
      { emoji: '😀', name: 'grin' },
      { emoji: '👍', name: 'thumbs up' },
      { emoji: '💩', name: 'poop' },
    ])
  })

  it('finds entries by the exact emoji', () => {
    expect(findEmoji('❤️')?.name).toBe('heart')
    expect(findEmoji('❤')).toBeUndefined()
    expect(findEmoji('x')).toBeUndefined()
  })
})
