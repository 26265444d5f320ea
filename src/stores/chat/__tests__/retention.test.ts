import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick, toRaw } from 'vue'
import { LEFT_KEPT_WHOLE } from '../retention'
import { chatPage, serviceMessage, type ChatPage } from './harness'

let page: ChatPage

beforeEach(async () => {
  page = await chatPage()
})

afterEach(async () => {
  await page.dispose()
})

const seqs = (from: number, to: number, prefix = 'm') =>
  Array.from({ length: to - from + 1 }, (_, i) => `${prefix}${from + i}`)
const CHANNELS = ['c1', 'c2', 'c3', 'c4', 'c5', 'c6']

/** Opens the channel as a user does and reads it back to its first message. */
async function readThrough(channelId: string): Promise<void> {
  page.channels.activeChannelId = channelId
  await nextTick()
  do await page.chat.loadHistory(channelId)
  while (page.chat.channelState(channelId)!.hasMoreHistory)
}

describe('conversations the user has left', () => {
  beforeEach(async () => {
    // Ids are unique across channels, as the service's are.
    for (const c of CHANNELS) for (let seq = 1; seq <= 120; seq++) page.service.add({ seq, id: `${c}m${seq}` }, c)
    for (const c of CHANNELS) await readThrough(c)
    await page.flushCache()
  })

  it('keeps the open one and the few left last whole, and cuts the others to their newest page', () => {
    const whole = CHANNELS.slice(-1 - LEFT_KEPT_WHOLE)
    for (const c of CHANNELS) {
      const s = page.chat.channelState(c)!
      if (whole.includes(c)) {
        expect(page.ids(c), c).toEqual(seqs(1, 120, `${c}m`))
        expect(s.trimmed, c).toBe(false)
      } else {
        expect(page.ids(c), c).toEqual(seqs(71, 120, `${c}m`))
        expect(s, c).toMatchObject({ loaded: true, hasMoreHistory: true, trimmed: true })
      }
    }
  })

  it('a cut one opens at its newest page and loads its older pages again from the cache', async () => {
    const before = page.service.requests.length
    page.channels.activeChannelId = 'c1'
    await nextTick()
    expect(page.chat.messages.map((m) => m.id)).toEqual(seqs(71, 120, 'c1m'))
    expect(page.chat.consumeTrimmed('c1')).toBe(true)
    expect(page.chat.consumeTrimmed('c1')).toBe(false)
    await page.chat.loadHistory('c1')
    expect(page.ids('c1')).toEqual(seqs(21, 120, 'c1m'))
    await page.chat.loadHistory('c1')
    expect(page.ids('c1')).toEqual(seqs(1, 120, 'c1m'))
    expect(page.service.requests.slice(before).filter((r) => r.path.endsWith('/messages'))).toEqual([])
    // Re-opening it made the longest-left whole one the next to be cut.
    expect(page.ids('c3')).toEqual(seqs(71, 120, 'c3m'))
  })

  it('older pages come from the service when the cache has none', async () => {
    await page.cache.closeMessageCache()
    page.channels.activeChannelId = 'c2'
    await nextTick()
    while (page.chat.hasMoreHistory) await page.chat.loadHistory('c2')
    expect(page.ids('c2')).toEqual(seqs(1, 120, 'c2m'))
  })
})

describe('cutting a conversation down', () => {
  async function leaveFor(count: number): Promise<void> {
    for (let i = 0; i <= count; i++) {
      page.channels.activeChannelId = `other${i}`
      await nextTick()
    }
  }

  it('keeps the unsent messages and the threads with unsent replies, drops the other threads and a gap', async () => {
    page.service.addRange(1, 200)
    page.service.add({ seq: 201, id: 't1', thread_root_id: 'm150' })
    page.service.add({ seq: 202, id: 't2', thread_root_id: 'm160' })
    await page.chat.loadHistory()
    await page.chat.revealMessage('m10')
    expect(page.chat.historyGap).not.toBeNull()
    await page.chat.loadThread('m150')
    await page.chat.loadThread('m160')
    page.chat
      .channelState('c1')!
      .threads.get('m160')!
      .replies.push(serviceMessage(undefined, { id: 'local-reply' }))
    page.chat.receiveMessage(serviceMessage(undefined, { id: 'local-root', status: 'failed' }), 'c1')
    await leaveFor(LEFT_KEPT_WHOLE)
    const s = page.chat.channelState('c1')!
    expect(page.ids()).toEqual([...seqs(153, 200), 'local-root'])
    expect([...s.threads.keys()]).toEqual(['m160'])
    expect(s.gap).toBeNull()
  })

  it('leaves a conversation alone while a page of it loads, and cuts it on a later switch', async () => {
    page.service.addRange(1, 200)
    await page.chat.loadHistory()
    await page.chat.loadHistory()
    const release = page.service.hold(/\/channels\/c1\/messages$/)
    const loading = page.chat.loadHistory()
    await leaveFor(LEFT_KEPT_WHOLE)
    expect(page.ids()).toHaveLength(100)
    release()
    await loading
    expect(page.ids()).toHaveLength(150)
    await leaveFor(0)
    expect(page.ids()).toEqual(seqs(151, 200))
  })
})

describe('a conversation left keeps fresh copies of its messages', () => {
  it('copies the sequenced messages and threads with their data, keeps the unsent ones, and reopens at once', async () => {
    page.service.addRange(1, 60)
    page.service.add({ seq: 61, id: 't1', thread_root_id: 'm50' })
    await page.chat.loadHistory()
    await page.chat.loadThread('m50')
    page.chat.receiveMessage(serviceMessage(undefined, { id: 'local', status: 'failed' }), 'c1')
    const s = page.chat.channelState('c1')!
    const shown = toRaw(s.messages).map((m) => toRaw(m))
    const file = new Blob(['voice'])
    Object.assign(toRaw(s.messages[0]), { reactions: [{ emoji: '👍', count: 1, reacted: true }], voice: file })
    // A derived cache a screen kept on the object goes with it.
    Object.defineProperty(toRaw(s.messages[1]), Symbol('derived'), { value: { rows: 1 } })
    const thread = toRaw(s.threads.get('m50')!)
    const [root, reply] = [toRaw(thread.root!), toRaw(thread.replies[0])]
    const ids = page.ids()
    const requests = page.service.requests.length

    page.channels.activeChannelId = 'other'
    await nextTick()

    const now = toRaw(s.messages).map((m) => toRaw(m))
    expect(now).toEqual(shown)
    now.forEach((m, i) => expect(m === shown[i], m.id).toBe(m.id === 'local'))
    expect(now[0].reactions).not.toBe(shown[0].reactions)
    expect((now[0] as { voice?: Blob }).voice).toBe(file)
    expect(Object.getOwnPropertySymbols(now[1])).toEqual([])
    const copied = s.threads.get('m50')!
    expect([toRaw(copied.root), toRaw(copied.replies[0])]).toEqual([root, reply])
    expect(toRaw(copied.root) === root || toRaw(copied.replies[0]) === reply).toBe(false)

    // Changes after leaving land on the copies; reopening needs nothing from the service.
    page.chat.applyReactionsUpdate('m20', [{ emoji: '🎉', count: 1 }], 'u2', '🎉', 'c1')
    page.channels.activeChannelId = 'c1'
    await nextTick()
    expect(page.chat.findMessage('m20')?.reactions).toEqual([{ emoji: '🎉', count: 1, reacted: false }])
    expect(page.ids()).toEqual(ids)
    expect(page.service.requests.length).toBe(requests)
  })
})
