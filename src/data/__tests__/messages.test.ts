import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { cacheRowToMessage, isCacheableMessage, messageToCacheRow, MESSAGE_CACHE_COLUMNS } from '@/data/cache/rows'
import type { Message } from '@/types/message'
import { openCachePage, executed, msg, type CachePage } from '@/data/__tests__/harness'

describe('which messages are cached', () => {
  it.each<[string, Partial<Message>, boolean]>([
    ['a service message', {}, true],
    ['seq 0', { seq: 0 }, false],
    ['no seq', { seq: undefined }, false],
    ['pending', { status: 'pending' }, false],
    ['failed', { status: 'failed' }, false],
    ['a local id', { id: 'local-1-abcdef' }, false],
    ['a blob: voice note', { voice_url: 'blob:x' }, false],
    ['a blob: thumbnail', { file_thumbnail_url: 'blob:x' }, false],
    [
      'a blob: album item',
      { attachments: [{ id: 'a', position: 0, url: 'blob:x', name: 'n', size: 1, mime_type: 'image/png' }] },
      false,
    ],
  ])('%s', (_name, extra, expected) => {
    expect(isCacheableMessage(msg(5, extra))).toBe(expected)
  })
})

describe('message rows', () => {
  const row = (m: Message) =>
    Object.fromEntries(MESSAGE_CACHE_COLUMNS.map((c, i) => [c, messageToCacheRow('c9', m, 7)[i]]))

  it('a full message survives the round trip under the caller-given channel', () => {
    const full = msg(3, {
      sender_is_active: false,
      sender_avatar_url: 'a.png',
      voice_url: 'v.opus',
      voice_duration: 2.5,
      voice_waveform: [0.1, 0.9],
      file_url: 'f.png',
      file_size: 10,
      file_width: 4,
      file_height: 3,
      attachments: [{ id: 'a1', position: 0, url: 'f.png', name: 'f', size: 10, mime_type: 'image/png' }],
      link_preview: { status: 'ready', url: 'https://x' },
      reply_to: { id: 'm1', sender_name: '' },
      read_by: ['u1'],
      reactions: [{ emoji: '👍', count: 1, reacted: true }],
      kind: 'call',
      mentions: [{ kind: 'user', start_offset: 6, length: 5, user_id: 'u1' }],
      call: { id: 'k', team_id: 't', channel_id: 'c1', is_group: false, kind: 'audio', state: 'ended' },
      pinned_at: '2026-01-01',
    })
    expect(cacheRowToMessage(row(full))).toEqual({ ...full, channel_id: 'c9', status: 'sent' })
    expect(row(full).sender_is_active).toBe(0)
    expect(row(full).cached_at).toBe(7)
  })

  it.each<[string, Record<string, unknown>, Partial<Message>]>([
    ['reactions that are not JSON', { reactions: '[{' }, {}],
    ['reactions without an emoji', { reactions: '[{"count":1}]' }, {}],
    ['an unknown kind', { kind: 'party' }, {}],
    ['read_by with a number', { read_by: '["u1",2]' }, {}],
    ['link_preview that is a list', { link_preview: '[]' }, {}],
    ['an empty content text', { content: '' }, { content: '' }],
    ['sender_is_active 1', { sender_is_active: 1 }, { sender_is_active: true }],
  ])('a row with %s', (_name, columns, expected) => {
    const base = { id: 'm1', channel_id: 'c1', seq: 1, sender_id: 'u2', created_at: 't' }
    expect(cacheRowToMessage({ ...base, ...columns })).toEqual({ ...base, status: 'sent', ...expected })
  })

  it('stores no attachments as NULL, and a missing sender_is_active as NULL', () => {
    expect(row(msg(1, { attachments: [] })).attachments).toBeNull()
    expect(row(msg(1)).sender_is_active).toBeNull()
  })
})

describe('message cache reads and writes', () => {
  let page: CachePage
  beforeEach(async () => {
    page = await openCachePage()
  })
  afterEach(async () => {
    vi.useRealTimers()
    await page.dispose()
  })

  const range = (from: number, to: number, extra: (seq: number) => Partial<Message> = () => ({})) =>
    Array.from({ length: to - from + 1 }, (_, i) => msg(from + i, extra(from + i)))
  const upserts = () => executed(page.bridge).filter((q) => q.startsWith('INSERT OR REPLACE INTO messages'))
  const seqs = async (channel = 'c1') =>
    (await page.messages.readCachedChannel(channel, 1000)).messages.map((m) => m.seq)

  it.each([
    [26, 1],
    [27, 2],
  ])('%i rows go in %i insert statements of one transaction', async (rows, statements) => {
    const before = executed(page.bridge).length
    await page.messages.cacheMessages('c1', range(1, rows))
    const write = executed(page.bridge).slice(before)
    expect(upserts()).toHaveLength(statements)
    expect([write[0], write.at(-1), write.filter((q) => q === 'BEGIN IMMEDIATE').length]).toEqual([
      'BEGIN IMMEDIATE',
      'COMMIT',
      1,
    ])
    expect(await seqs()).toHaveLength(rows)
  })

  it('520 rows keep the newest 500 and mark older history', async () => {
    await page.messages.updateChannelCacheState('c1', { hasMoreHistory: false })
    await page.messages.cacheMessages('c1', range(1, 520))
    expect(await page.messages.readChannelCacheState('c1')).toEqual({
      oldestSeq: 21,
      newestSeq: 520,
      hasMoreHistory: true,
    })
    const page50 = await page.messages.readCachedChannel('c1')
    expect(page50.messages.map((m) => m.seq)).toEqual(range(471, 520).map((m) => m.seq))
    expect((await page.messages.readCachedHistoryBefore('c1', 30, 5)).map((m) => m.seq)).toEqual([25, 26, 27, 28, 29])
  })

  it('thread replies count toward the limit but the pages show channel messages only', async () => {
    await page.messages.cacheMessages('c1', [...range(1, 3), msg(4, { thread_root_id: 'm1' })])
    expect(await seqs()).toEqual([1, 2, 3])
    expect(await page.messages.readChannelCacheState('c1')).toMatchObject({ newestSeq: 4 })
  })

  it('a malformed message is skipped and the rest of its batch is written', async () => {
    const bad = msg(2, { sender_id: undefined as unknown as string })
    await page.messages.cacheMessages('c1', [msg(1), bad, msg(3)])
    expect(await seqs()).toEqual([1, 3])
  })

  it('replaceCachedRange makes the range match the page; an empty or wholly uncacheable page deletes nothing', async () => {
    await page.messages.cacheMessages('c1', range(1, 10))
    await page.messages.replaceCachedRange('c1', 3, 6, [
      msg(3),
      msg(5, { content: 'edited' }),
      msg(6, { status: 'pending' }),
    ])
    expect(await seqs()).toEqual([1, 2, 3, 5, 6, 7, 8, 9, 10])
    await page.messages.replaceCachedRange('c1', 7, 9, [])
    await page.messages.replaceCachedRange('c1', 1, 2, [msg(1, { id: 'local-1-aaaaaa' })])
    expect(await seqs()).toEqual([1, 2, 3, 5, 6, 7, 8, 9, 10])
    expect(await page.messages.readChannelCacheState('c1')).toMatchObject({ oldestSeq: 1, newestSeq: 10 })
  })

  it('three scheduled writes of one message within 400 ms make one write of its last version', async () => {
    vi.useFakeTimers()
    page.messages.scheduleCacheWrite('c1', msg(1, { content: 'one' }))
    await vi.advanceTimersByTimeAsync(200)
    page.messages.scheduleCacheWrite('c1', msg(1, { content: 'two' }))
    page.messages.scheduleCacheWrite('c2', msg(9, { channel_id: 'c2' }))
    await vi.advanceTimersByTimeAsync(150)
    page.messages.scheduleCacheWrite('c1', msg(1, { content: 'three' }))
    expect(upserts()).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(60)
    expect(upserts()).toHaveLength(2) // one per channel
    vi.useRealTimers()
    expect((await page.messages.readCachedChannel('c1')).messages.map((m) => m.content)).toEqual(['three'])
  })

  it('a channel takes the current team once it is known and keeps it after', async () => {
    const team = () => page.db().prepare("SELECT team_id FROM channel_state WHERE channel_id = 'c1'").get()
    await page.messages.cacheMessages('c1', [msg(1)])
    expect(team()).toEqual({ team_id: null })
    page.messages.setCacheTeam('t1')
    await page.messages.cacheMessages('c1', [msg(2)])
    expect(team()).toEqual({ team_id: 't1' })
    page.messages.setCacheTeam('t2')
    await page.messages.cacheMessages('c1', [msg(3)])
    expect(team()).toEqual({ team_id: 't1' })
  })

  it('dropCachedTeam removes that team only; wipes keep the owner and the download index', async () => {
    await page.messages.cacheMessages('c0', [msg(1, { id: 'teamless' })])
    page.messages.setCacheTeam('t1')
    await page.messages.cacheMessages('c1', [msg(1)])
    page.messages.setCacheTeam('t2')
    await page.messages.cacheMessages('c2', [msg(2)])
    await page.messages.dropCachedTeam('t1')
    expect([await seqs('c0'), await seqs('c1'), await seqs('c2')]).toEqual([[1], [], [2]])

    page
      .db()
      .exec("INSERT INTO file_cache (url, path, uri, downloaded_at, last_accessed_at) VALUES ('u', 'p', 'p', 1, 1)")
    await page.messages.wipeMessageCache()
    const n = (t: string) => (page.db().prepare(`SELECT COUNT(*) AS n FROM ${t}`).get() as { n: number }).n
    expect([n('messages'), n('channel_state'), n('meta'), n('file_cache')]).toEqual([0, 0, 2, 1])
  })

  it('a read asked for after a delete does not overtake it', async () => {
    await page.messages.cacheMessages('c1', range(1, 3))
    const deleted = page.messages.deleteCachedMessage('m2')
    const read = page.messages.readCachedChannel('c1')
    await deleted
    expect((await read).messages.map((m) => m.seq)).toEqual([1, 3])
  })

  it('sender updates reach every cached message of that sender', async () => {
    await page.messages.cacheMessages('c1', range(1, 2))
    await page.messages.renameCachedSender('u2', 'Renamed')
    await page.messages.markCachedSenderInactive('u2')
    await page.messages.setCachedSenderAvatar('u2', 'new.png')
    const [m] = (await page.messages.readCachedChannel('c1')).messages
    expect(m).toMatchObject({ sender_name: 'Renamed', sender_is_active: false, sender_avatar_url: 'new.png' })
  })
})
