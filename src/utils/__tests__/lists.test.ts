// The list screens' pure rules: home sections, preview lines, row times, search
// ranking, channel-name rules and the inbox's merge of two paged feeds.
import { describe, expect, it } from 'vitest'
import { NetworkError, statusError } from '@/services/errors'
import { channel } from '@/stores/__tests__/fixtures'
import type { Channel, ChannelLastMessage } from '@/types/channel'
import type { InboxItem } from '@/types/inbox'
import type { BoardNotification } from '@/types/team'
import { channelCreateSchema, channelFormErrorKey, channelRequestError, channelUpdateSchema } from '@/composables/channelForm'
import { movePinnedChannel } from '../channelOrder'
import { searchChannelsByName } from '../channelSearch'
import { buildHomeSections } from '../homeSections'
import { buildInboxEntries, feedToLoadMore, type InboxFeeds } from '../inboxFeed'
import { filterMembers } from '../memberFilter'
import { formatChannelPreview } from '../text/channelPreview'
import { inboxMentionRuns } from '../text/inboxText'
import { formatRelativeTime } from '../timeline/dates'

const t = (key: string, named?: Record<string, unknown>) => (named ? `${key}${JSON.stringify(named)}` : key)

describe('home sections', () => {
  const rooms = {
    pinnedRead: channel('p1', { pinned_at: '2026-01-01T00:00:00Z' }),
    pinnedUnread: channel('p2', { pinned_at: '2026-01-02T00:00:00Z' }),
    unread: channel('u'),
    read: channel('r'),
    archived: channel('a', { is_archived: true }),
  }
  const unread = new Map([
    ['p2', 4],
    ['u', 1],
  ])
  const sections = buildHomeSections(
    {
      pinned: [rooms.pinnedUnread, rooms.pinnedRead],
      switchable: [rooms.pinnedRead, rooms.pinnedUnread, rooms.unread, rooms.read],
      archived: [rooms.archived],
    },
    (id) => unread.get(id) ?? 0,
  )
  it.each([
    ['pinned, whatever its unread count', 'pinned', ['p2', 'p1']],
    ['unpinned with unread messages', 'unread', ['u']],
    ['unpinned and read', 'read', ['r']],
    ['archived', 'archived', ['a']],
  ] as const)('%s', (_, section, ids) => {
    expect(sections[section].map((c: Channel) => c.id)).toEqual(ids)
  })

  it('moves a pinned channel one place, never out of the list', () => {
    expect(movePinnedChannel(['a', 'b', 'c'], 'b', -1)).toEqual(['b', 'a', 'c'])
    expect(movePinnedChannel(['a', 'b', 'c'], 'b', 1)).toEqual(['a', 'c', 'b'])
    expect(movePinnedChannel(['a', 'b'], 'a', -1)).toBeNull()
    expect(movePinnedChannel(['a', 'b'], 'b', 1)).toBeNull()
    expect(movePinnedChannel(['a'], 'x', 1)).toBeNull()
  })
})

describe('preview line', () => {
  const last = (overrides: Partial<ChannelLastMessage>): ChannelLastMessage => ({
    id: 'm',
    seq: 1,
    created_at: '2026-01-01T00:00:00Z',
    sender_id: 'u_other',
    sender_name: 'Sokha',
    content: 'hello',
    is_read: false,
    kind: 'user',
    ...overrides,
  })
  it.each([
    ['no message', null, 'home.noMessages', true],
    ['own text', last({ sender_id: 'me' }), 'home.previewLine{"sender":"home.you","preview":"hello"}', false],
    ["someone's text", last({}), 'home.previewLine{"sender":"Sokha","preview":"hello"}', false],
    ['no sender name', last({ sender_name: '' }), 'hello', false],
    [
      'a photo',
      last({ content: '', file_url: 'x', file_mime_type: 'image/png' }),
      'home.previewLine{"sender":"Sokha","preview":"chat.attachPhoto"}',
      false,
    ],
    [
      'a voice note',
      last({ content: '', voice_url: 'v' }),
      'home.previewLine{"sender":"Sokha","preview":"chat.voiceUploading"}',
      false,
    ],
    [
      'a code block',
      last({ content: '```js\nlet a = 1\n```' }),
      'home.previewLine{"sender":"Sokha","preview":"let a = 1"}',
      false,
    ],
    [
      'a member added',
      last({ kind: 'member_added', event_user_name: 'Dara' }),
      'chat.systemMemberAdded{"name":"Dara"}',
      false,
    ],
  ])('%s', (_, message, text, empty) => {
    expect(formatChannelPreview(message, 'me', t)).toEqual({ text, empty })
  })
})

describe('relative time of a row', () => {
  const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi)
  it.each([
    ['today', at(2026, 3, 7, 9, 5), at(2026, 3, 7, 18), '9:05 AM'],
    ['yesterday 23:59 seen at 00:01', at(2026, 3, 6, 23, 59), at(2026, 3, 7, 0, 1), 'chat.yesterday'],
    ['two days ago', at(2026, 3, 5, 12), at(2026, 3, 7, 0, 1), 'Mar 5'],
    ['new year: yesterday across the boundary', at(2025, 12, 31, 23, 30), at(2026, 1, 1, 0, 10), 'chat.yesterday'],
    ['last year', at(2025, 12, 30, 8), at(2026, 1, 1, 0, 10), 'Dec 30, 2025'],
    ['not a time', 'garbage', at(2026, 1, 1), ''],
  ])('%s', (_, value, now, text) => {
    expect(formatRelativeTime(value, 'en-US', t, now)).toBe(text)
  })
})

describe('search', () => {
  const names = (list: readonly { name?: string; display_name?: string }[]) => list.map((c) => c.name ?? c.display_name)
  const rooms = [
    channel('1', { name: 'Agenda' }),
    channel('2', { name: 'general-old', is_archived: true }),
    channel('3', { name: 'General' }),
    channel('4', { name: 'random' }),
  ]
  it.each([
    ['gen', ['General', 'Agenda', 'general-old']],
    ['  GEN ', ['General', 'Agenda', 'general-old']],
    ['old', ['general-old']],
    ['', ['Agenda', 'general-old', 'General', 'random']],
    ['zzz', []],
  ])('channels for %j', (query, expected) => {
    expect(names(searchChannelsByName(rooms, query))).toEqual(expected)
  })

  const people = [
    { display_name: 'Bopha Ke', phone: '+85510000001' },
    { display_name: 'Kevin', phone: '+85510000002' },
    { display_name: 'Ann', phone: '+85599000003' },
  ]
  it.each([
    ['ke', ['Kevin', 'Bopha Ke']],
    ['+8559', ['Ann']],
    ['10000', ['Bopha Ke', 'Kevin']],
    [' ', ['Bopha Ke', 'Kevin', 'Ann']],
  ])('people for %j', (query, expected) => {
    expect(names(filterMembers(people, query))).toEqual(expected)
  })
})

describe('channel names', () => {
  it.each([
    ['', 'channels.nameRequired'],
    ['   ', 'channels.nameRequired'],
    ['a', 'channels.nameTooShort'],
    ['🚀a', ''],
    ['🚀', 'channels.nameTooShort'],
    ['x'.repeat(60), ''],
    ['x'.repeat(61), 'channels.nameTooLong'],
    ['😀'.repeat(60), ''],
  ])('%j', (name, key) => {
    const result = channelCreateSchema.safeParse({ name })
    expect(result.success ? '' : channelFormErrorKey(result.error)).toBe(key)
  })

  it('trims; creation leaves an empty description out, editing makes it null', () => {
    expect(channelCreateSchema.parse({ name: ' ops ', description: '  ' })).toEqual({ name: 'ops' })
    expect(channelCreateSchema.parse({ name: 'ops', description: ' on call ' })).toEqual({
      name: 'ops',
      description: 'on call',
    })
    expect(channelUpdateSchema.parse({ name: 'ops', description: '' })).toEqual({ name: 'ops', description: null })
  })

  it.each([
    ['offline', new NetworkError(), { text: 'errors.offline', key: true }],
    [
      'taken, any case',
      statusError('{"error":" Channel Name Already In Use ","code":"conflict"}', 409),
      { text: 'channels.nameTaken', key: true },
    ],
    [
      'too short',
      statusError('{"error":"channel name is too short"}', 400),
      { text: 'channels.nameTooShort', key: true },
    ],
    ['unknown text', statusError('{"error":"Quota reached"}', 403), { text: 'Quota reached', key: false }],
    ['plain text body', statusError('Bad gateway', 502), { text: 'Bad gateway', key: false }],
    ['no text', statusError('', 500), { text: 'channels.createFailed', key: true }],
    ['not an answer of the service', new Error('invalid channel'), { text: 'channels.createFailed', key: true }],
  ])('request error: %s', (_, error, expected) => {
    expect(channelRequestError(error, 'channels.createFailed')).toEqual(expected)
  })
})

describe('inbox merge by watermark', () => {
  const minute = (m: number) => `2026-03-07T10:${String(m).padStart(2, '0')}:00.000Z`
  const chat = (m: number): InboxItem => ({
    cursor_id: `c${m}`,
    kind: 'mention',
    event_at: minute(m),
    is_unread: true,
    channel_id: 'general',
    channel_name: 'general',
    actor_id: 'u',
    actor_name: 'U',
    message_id: `m${m}`,
  })
  const board = (m: number): BoardNotification => ({
    id: `b${m}`,
    kind: 'board_card_moved',
    board_id: 'b',
    board_name: 'Board',
    card_id: 'k',
    card_title: 'Card',
    created_at: minute(m),
    is_unread: true,
  })
  const feeds = (chatMinutes: number[], chatMore: boolean, boardMinutes: number[], boardMore: boolean): InboxFeeds => ({
    chat: { items: chatMinutes.map(chat), hasMore: chatMore },
    board: { items: boardMinutes.map(board), hasMore: boardMore },
  })
  const keys = (f: InboxFeeds, mode: Parameters<typeof buildInboxEntries>[0] = 'all') =>
    buildInboxEntries(mode, f).map((e) => e.key.replace(/^(\w)\w+:\w/, '$1'))

  it.each([
    [
      'both complete: everything, newest first',
      feeds([50, 30], false, [40, 10], false),
      ['c50', 'b40', 'c30', 'b10'],
      null,
    ],
    [
      'chat has more: older board items wait',
      feeds([50, 30], true, [40, 20, 10], false),
      ['c50', 'b40', 'c30'],
      'chat',
    ],
    ['board has more: older chat items wait', feeds([50, 20], false, [40, 30], true), ['c50', 'b40', 'b30'], 'board'],
    [
      'both have more: the newer last item sets the mark',
      feeds([50, 35], true, [45, 20], true),
      ['c50', 'b45', 'c35'],
      'chat',
    ],
    ['a feed with more but no items does not hold the list back', feeds([], true, [40], false), ['b40'], null],
  ])('%s', (_, f, expected, next) => {
    expect(keys(f)).toEqual(expected)
    expect(feedToLoadMore('all', f)).toBe(next)
  })

  it('after the waiting feed loads its next page, the held items show in order', () => {
    const before = feeds([50, 30], true, [40, 20, 10], false)
    const after = feeds([50, 30, 25, 5], false, [40, 20, 10], false)
    expect(keys(before)).toEqual(['c50', 'b40', 'c30'])
    expect(keys(after)).toEqual(['c50', 'b40', 'c30', 'c25', 'b20', 'b10', 'c5'])
  })

  it('a chat filter and board mode show their feed alone, in its order', () => {
    const f = feeds([50, 30], true, [40], false)
    expect(keys(f, 'reaction')).toEqual(['c50', 'c30'])
    expect(feedToLoadMore('reaction', f)).toBe('chat')
    expect(keys(f, 'boards')).toEqual(['b40'])
    expect(feedToLoadMore('boards', f)).toBeNull()
  })
})

describe('inbox mention text', () => {
  it('bolds the mentions of the viewer and of everyone, flattens code and markdown', () => {
    const content = '@Dara and @Sok and @everyone see `x`\n```\na\n  b\n```'
    const mentions = [
      { kind: 'user' as const, user_id: 'me', start_offset: 0, length: 5, display_name: 'Dara' },
      { kind: 'user' as const, user_id: 'u2', start_offset: 10, length: 4, display_name: 'Sok' },
      { kind: 'everyone' as const, start_offset: 19, length: 9 },
    ]
    const runs = inboxMentionRuns(content, mentions, 'me')
    expect(runs.filter((r) => r.bold).map((r) => r.text)).toEqual(['@Dara', '@everyone'])
    expect(runs.map((r) => r.text).join('')).toBe('@Dara and @Sok and @everyone see x\na b')
  })
})
