import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { describeShape } from '../../../types/message'
import { CHANNEL, ME, TEAM, chatPage, serviceMessage, type ChatPage } from './harness'

let page: ChatPage

beforeEach(async () => {
  page = await chatPage()
})

afterEach(async () => {
  await page.dispose()
})

const range = (from: number, to: number, skip: number[] = []) =>
  Array.from({ length: to - from + 1 }, (_, i) => from + i)
    .filter((s) => !skip.includes(s))
    .map((s) => `m${s}`)
const state = () => page.chat.channelState(CHANNEL)!
const MESSAGES = /\/channels\/c1\/messages$/

describe('opening a channel', () => {
  it('shows the cached rows at once, then makes the newest page’s range equal to the service', async () => {
    await page.rows.cacheMessages(CHANNEL, page.service.addRange(1, 30))
    page.service.remove('m10')
    page.service.addRange(31, 35)
    const release = page.service.hold(MESSAGES)
    const loading = page.chat.loadHistory()
    await vi.waitFor(() => expect(page.ids()).toEqual(range(1, 30)))
    expect(page.chat.historySettled).toBe(false)
    release()
    await loading
    expect(page.ids()).toEqual(range(1, 35, [10]))
    expect(page.chat.historySettled).toBe(true)
    await page.flushCache()
    expect(page.cachedSeqs()).toEqual(range(1, 35, [10]).map((id) => Number(id.slice(1))))
  })

  it('a short newest page removes the listed messages above it up to the last known seq', async () => {
    for (const s of [38, 39, 40]) page.chat.receiveMessage(serviceMessage(s), CHANNEL)
    page.service.addRange(26, 37)
    await page.chat.loadHistory()
    expect(page.ids()).toEqual(range(26, 37))
    expect(state()).toMatchObject({ loaded: true, hasMoreHistory: false, lastSeq: 40 })
  })

  it('older history comes from the cache before the service', async () => {
    await page.rows.cacheMessages(CHANNEL, page.service.addRange(1, 80))
    await page.chat.loadHistory() // cached 31..80, then the newest page
    expect(page.ids()).toEqual(range(31, 80))
    await page.chat.loadHistory() // 1..30 from the cache
    expect(page.ids()).toEqual(range(1, 80))
    expect(page.service.count(MESSAGES)).toBe(1)
    await page.chat.loadHistory() // the cache has nothing older: the service says there is nothing either
    expect(page.service.requests.at(-1)?.query).toEqual({ limit: '50', before_seq: '1' })
    expect(page.chat.hasMoreHistory).toBe(false)
  })

  it('a cached run that the newest page does not reach is dropped, so scrolling up reaches every message', async () => {
    await page.rows.cacheMessages(CHANNEL, page.service.addRange(1, 30))
    page.service.addRange(31, 230)
    await page.chat.loadHistory()
    expect(page.ids()).toEqual(range(181, 230))
    expect(page.chat.hasMoreHistory).toBe(true)
    await page.flushCache()
    expect(page.cachedSeqs()).toEqual(range(181, 230).map((id) => Number(id.slice(1))))
    while (page.chat.hasMoreHistory) await page.chat.loadHistory()
    expect(page.ids()).toEqual(range(1, 230))
  })

  it('a cached run that touches the newest page stays', async () => {
    await page.rows.cacheMessages(CHANNEL, page.service.addRange(1, 30))
    page.service.addRange(31, 80)
    await page.chat.loadHistory()
    expect(page.ids()).toEqual(range(1, 80))
    expect(page.service.count(MESSAGES)).toBe(1)
  })

  it('older pages from the service never write thread replies into the cache', async () => {
    page.service.addRange(1, 19)
    page.service.add({ seq: 20, thread_root_id: 'm5' })
    page.service.addRange(21, 100)
    await page.chat.loadHistory()
    await page.chat.loadHistory()
    await page.flushCache()
    expect(page.cachedSeqs()).not.toContain(20)
    expect(page.cachedSeqs()).toHaveLength(99)
  })

  it('scrolling up offline sets the floor without an error; the next load clears it', async () => {
    page.service.addRange(1, 80)
    await page.chat.loadHistory()
    page.setOnline(false)
    await page.chat.loadHistory()
    expect(page.chat).toMatchObject({ historyOfflineFloor: true, hasMoreHistory: false, historyError: null })
    page.setOnline(true)
    await page.chat.loadHistory()
    expect(page.ids()).toEqual(range(1, 80))
    expect(page.chat.historyOfflineFloor).toBe(false)
  })

  it('a network failure keeps what is shown; one with nothing shown is reported', async () => {
    page.service.addRange(1, 80)
    page.service.fail(MESSAGES, 'network')
    await expect(page.chat.loadHistory()).rejects.toThrow()
    expect(page.chat.historyError).toBe('errors.offline')
    await page.chat.loadHistory()
    page.service.fail(MESSAGES, 'network')
    await page.chat.loadHistory()
    expect(page.chat).toMatchObject({ historyError: null, historyOfflineFloor: true })
  })

  it.each<[string, unknown, string]>([
    ['an empty body', null, 'an empty body'],
    ['an array', [1, 2], 'an array of 2'],
    ['a text', 'ok', 'a string'],
    ['an empty object', {}, 'an empty object'],
    ['other keys', { a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7 }, 'an object with { a, b, c, d, e, f }'],
  ])('a messages reply of the wrong shape (%s) is an error', async (_name, body, shape) => {
    expect(describeShape(body)).toBe(shape)
    page.service.fail(MESSAGES, { body: body === null ? {} : body })
    const expected = `Unexpected response loading messages: got ${describeShape(body === null ? {} : body)}`
    await expect(page.chat.loadHistory()).rejects.toThrow(expected)
    expect(page.chat.historyError).toBe(expected)
  })
})

it('a jump asked while the newest page is still loading waits for it and finds the message there', async () => {
  page.service.addRange(1, 950)
  const opening = page.chat.loadHistory()
  expect(await page.chat.revealMessage('m910')).toBe('found')
  await opening
  expect(page.service.count(/\/context$/)).toBe(0)
  expect(page.ids()).toEqual(range(901, 950))
})

describe('revealing a message', () => {
  beforeEach(async () => {
    page.service.addRange(1, 950)
    await page.chat.loadHistory()
  })

  it.each<[string, () => void, string, { signal?: AbortSignal }?]>([
    ['listed', () => {}, 'found'],
    ['far back', () => {}, 'found'],
    ['deleted on the service', () => page.service.fail(/\/context$/, { status: 404 }), 'exhausted'],
    ['while offline', () => page.setOnline(false), 'offline'],
    ['on a network failure', () => page.service.fail(/\/context$/, 'network'), 'offline'],
    ['on a service failure', () => page.service.fail(/\/context$/, { status: 500 }), 'error'],
    ['with a context of the wrong shape', () => page.service.fail(/\/context$/, { body: { message: {} } }), 'error'],
    ['aborted meanwhile', () => {}, 'cancelled', { signal: AbortSignal.abort() }],
  ])('%s', async (name, setup, expected, options = {}) => {
    setup()
    const id = name === 'listed' ? 'm930' : 'm120'
    expect(await page.chat.revealMessage(id, options)).toBe(expected)
    if (expected === 'exhausted') expect(page.chat.findMessage('m120')).toBeNull()
  })

  it('a thread reply far back names its thread and leaves the list as it was', async () => {
    page.service.add({ seq: 951, thread_root_id: 'm120' })
    const listed = page.ids()
    expect(await page.chat.revealMessage('m951')).toEqual({ threadRootId: 'm120' })
    expect(page.ids()).toEqual(listed)
    expect(page.chat.historyGap).toBeNull()
  })

  it('leaves a gap that fills in ascending pages until the service says no more', async () => {
    expect(await page.chat.revealMessage('m120')).toBe('found')
    expect(page.chat.historyGap).toEqual({ afterSeq: 145, beforeSeq: 901 })
    expect(state().diskFloor).toBe(901)
    const before = page.service.count(MESSAGES)
    for (let i = 0; i < 20 && page.chat.historyGap; i++) await page.chat.loadGap()
    expect(page.chat.historyGap).toBeNull()
    expect(page.service.count(MESSAGES) - before).toBe(16) // 755 messages, 50 at a time
    expect(page.service.requests.find((r) => r.query.order === 'asc')?.query).toEqual({
      after_seq: '145',
      before_seq: '901',
      order: 'asc',
      limit: '50',
    })
    expect(page.ids()).toEqual(range(95, 950))
    await page.flushCache()
    expect(Math.min(...page.cachedSeqs())).toBe(901)
  })

  it('a second jump abandons what lies below the old gap', async () => {
    await page.chat.revealMessage('m120')
    expect(await page.chat.revealMessage('m500')).toBe('found')
    expect(page.ids()).toEqual([...range(475, 525), ...range(901, 950)])
    expect(page.chat.historyGap).toEqual({ afterSeq: 525, beforeSeq: 901 })
  })

  it('a failed fill waits for a retry', async () => {
    await page.chat.revealMessage('m120')
    page.service.fail(MESSAGES, { status: 500 })
    await page.chat.loadGap()
    expect(page.chat.gapError).toBe('refused') // the service's words, not its body
    await page.chat.loadGap()
    expect(page.chat.historyGap).toEqual({ afterSeq: 145, beforeSeq: 901 })
    await page.chat.loadGap(CHANNEL, { retry: true })
    expect(page.chat.historyGap).toEqual({ afterSeq: 195, beforeSeq: 901 })
  })
})

describe('missed-message sync', () => {
  it('reads back from the overlap and stops once everything after the last seq is covered', async () => {
    page.service.addRange(1, 1000)
    await page.chat.loadHistory()
    page.service.addRange(1001, 1150)
    const before = page.service.requests.length
    await page.chat.syncMissedMessages()
    expect(page.service.requests.slice(before).map((r) => r.query)).toEqual([
      { after_seq: '900', limit: '100' },
      { before_seq: '1051', limit: '100' },
    ])
    expect(page.ids()).toEqual(range(951, 1150))
    expect(state().lastSeq).toBe(1150)
  })

  it('notices messages deleted below the last seq', async () => {
    page.service.addRange(1, 60)
    await page.chat.loadHistory()
    page.service.remove('m55')
    page.service.remove('m60')
    await page.chat.syncMissedMessages()
    expect(page.ids()).toEqual(range(1, 59, [55]))
  })

  it('gives up after ten pages and keeps what it merged', async () => {
    page.service.addRange(1, 100)
    await page.chat.loadHistory()
    page.service.addRange(101, 2200)
    const before = page.service.requests.length
    await page.chat.syncMissedMessages()
    expect(page.service.requests.length - before).toBe(10)
    expect(console.warn).toHaveBeenCalledWith('[chat] gave up closing the history gap', {
      channelId: CHANNEL,
      fromSeq: 100,
    })
    expect(page.ids()).toEqual([...range(51, 100), ...range(1201, 2200)])
  })

  it('runs once at a time: a second call shares the running sync', async () => {
    page.service.addRange(1, 10)
    await page.chat.loadHistory()
    const release = page.service.hold(MESSAGES)
    const calls = [page.chat.syncMissedMessages(), page.chat.syncMissedMessages()]
    release()
    await Promise.all(calls)
    expect(page.service.count(MESSAGES)).toBe(2)
    await page.chat.syncMissedMessages()
    expect(page.service.count(MESSAGES)).toBe(3)
  })

  it('a reply that came while away reaches its loaded root far below the newest message, once', async () => {
    for (let seq = 1; seq <= 150; seq++) page.service.add(seq === 20 ? { seq, thread_root_id: 'm10' } : { seq })
    for (let n = 0; n < 3; n++) await page.chat.loadHistory()
    const root = () => page.chat.findMessage('m10')!
    expect(root().reply_count).toBe(1) // the first load counts what the service counted

    // Away: two replies, the first far above anything a sync page reaches.
    page.service.add({ seq: 151, thread_root_id: 'm10' })
    page.service.addRange(152, 260)
    page.service.add({ seq: 261, thread_root_id: 'm10' })
    await page.chat.syncMissedMessages()
    expect(page.chat.findMessage('m41')).not.toBeNull() // older pages of the sync reached down to 151
    expect(root()).toMatchObject({ reply_count: 3, last_reply_at: page.service.list().at(-1)!.created_at })

    // Heard again (another sync, a late live event), they add nothing.
    await page.chat.syncMissedMessages()
    page.chat.receiveMessage(serviceMessage(151, { thread_root_id: 'm10' }), CHANNEL)
    expect(root().reply_count).toBe(3)
  })

  it('a loaded thread whose root was deleted meanwhile disappears with its root', async () => {
    page.service.addRange(1, 3)
    page.service.add({ seq: 4, thread_root_id: 'm3' })
    await page.chat.loadHistory()
    await page.chat.loadThread('m3')
    expect(
      state()
        .threads.get('m3')
        ?.replies.map((r) => r.id),
    ).toEqual(['m4'])
    page.service.remove('m3')
    await page.chat.syncMissedMessages()
    expect(page.chat.findMessage('m3')).toBeNull()
    expect(state().threads.has('m3')).toBe(false)
  })
})

describe('threads', () => {
  it('a reload keeps pending and failed replies and replies that arrived during the request', async () => {
    page.service.addRange(1, 3)
    page.service.add({ seq: 4, thread_root_id: 'm3' })
    page.service.add({ seq: 5, thread_root_id: 'm3' })
    await page.chat.loadHistory()
    await page.chat.loadThread('m3')
    page.chat.sendThreadReply('m3', 'typed and waiting')
    page.chat.sendThreadReply('m3', 'typed and refused')
    const replies = () => state().threads.get('m3')!.replies
    page.chat.markFailed(replies()[3].id)

    const release = page.service.hold(/\/thread$/)
    const reload = page.chat.loadThread('m3', { force: true })
    page.chat.receiveMessage(serviceMessage(6, { thread_root_id: 'm3' }), CHANNEL)
    release()
    await reload
    expect(replies().map((r) => [r.content, r.status])).toEqual([
      ['message 4', undefined],
      ['message 5', undefined],
      ['message 6', 'sent'],
      ['typed and waiting', 'pending'],
      ['typed and refused', 'failed'],
    ])
    expect(page.chat.findMessage('m3')?.reply_count).toBe(3)
  })

  it('a reload drops replies the service deleted, the newest included, and counts only what is left', async () => {
    page.service.addRange(1, 3)
    page.service.add({ seq: 4, thread_root_id: 'm3' })
    page.service.add({ seq: 5, thread_root_id: 'm3' })
    await page.chat.loadHistory()
    await page.chat.loadThread('m3')
    page.service.remove('m5')
    page.service.list().find((m) => m.id === 'm3')!.reply_count = 1
    await page.chat.loadThread('m3', { force: true })
    expect(
      state()
        .threads.get('m3')!
        .replies.map((r) => r.id),
    ).toEqual(['m4'])
    expect(page.chat.findMessage('m3')?.reply_count).toBe(1)
  })

  it('a thread page without its root is an error and leaves the loaded replies as they were', async () => {
    page.service.addRange(1, 3)
    page.service.add({ seq: 4, thread_root_id: 'm3' })
    await page.chat.loadHistory()
    await page.chat.loadThread('m3')
    page.service.fail(/\/thread$/, { body: { replies: [], has_more: false } })
    await expect(page.chat.loadThread('m3', { force: true })).rejects.toThrow(/thread/)
    expect(
      state()
        .threads.get('m3')!
        .replies.map((r) => r.id),
    ).toEqual(['m4'])
    expect(state().threads.get('m3')!.loading).toBe(false)
  })

  it('a reload drops a pending reply whose echo the page holds', async () => {
    page.service.addRange(1, 3)
    await page.chat.loadHistory()
    await page.chat.loadThread('m3')
    page.chat.sendThreadReply('m3', 'hello')
    const tempId = page.sent()[0].payload.temp_id as string
    page.service.add({ seq: 4, thread_root_id: 'm3', sender_id: ME, content: 'hello', temp_id: tempId })
    await page.chat.loadThread('m3', { force: true })
    expect(
      state()
        .threads.get('m3')!
        .replies.map((r) => r.id),
    ).toEqual(['m4'])
  })

  it('without a channel for the root the load throws', async () => {
    page.channels.activeChannelId = ''
    await expect(page.chat.loadThread('nowhere')).rejects.toThrow('cannot resolve a channel for thread nowhere')
  })

  it.each([
    ['in the newest page', 0],
    ['in an older page', 60],
  ])('a root and its three replies %s show the service’s count; only live replies add', async (_, newer) => {
    page.service.add({ seq: 1 })
    for (const seq of [2, 3, 4]) page.service.add({ seq, thread_root_id: 'm1' })
    if (newer) page.service.addRange(5, 4 + newer)
    await page.chat.loadHistory()
    if (newer) await page.chat.loadHistory()
    const root = () => page.chat.findMessage('m1')!
    expect(root().reply_count).toBe(3)
    page.chat.receiveMessage(serviceMessage(100, { thread_root_id: 'm1' }), CHANNEL)
    page.chat.receiveMessage(serviceMessage(3, { thread_root_id: 'm1' }), CHANNEL) // a page's reply again
    expect(root().reply_count).toBe(4)
    page.chat.applyDeleted('m2', 'm1', CHANNEL)
    expect(root().reply_count).toBe(3)
  })

  it('older replies page in front, counted once', async () => {
    page.service.addRange(1, 3)
    for (let s = 4; s <= 60; s++) page.service.add({ seq: s, thread_root_id: 'm3' })
    await page.chat.loadHistory()
    await page.chat.loadThread('m3')
    const thread = state().threads.get('m3')!
    expect(thread).toMatchObject({ hasMore: true })
    expect(thread.replies).toHaveLength(50)
    await page.chat.loadMoreThreadReplies('m3')
    expect(thread.replies.map((r) => r.seq)).toEqual(Array.from({ length: 57 }, (_, i) => i + 4))
    expect(thread.hasMore).toBe(false)
    expect(page.service.requests.at(-1)?.query).toEqual({ before_seq: '11' })
  })
})

describe('team', () => {
  it('does nothing without a current team', async () => {
    page.workspaces.currentId = ''
    await page.chat.loadHistory()
    await page.chat.syncMissedMessages()
    expect(await page.chat.revealMessage('m1')).toBe('cancelled')
    expect(page.service.requests).toEqual([])
    expect(TEAM).toBe('t1')
  })
})
