import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Message } from '../../../types/message'
import { FakeWebSocket } from '../../../services/__tests__/helpers'
import { insertBySeq } from '../ordering'
import { CHANNEL, ME, chatPage, serviceMessage, type ChatPage } from './harness'

const sounds = vi.hoisted(() => ({ outgoing: 0 }))
vi.mock('@/services/sounds', async (load) => ({
  ...(await load<typeof import('@/services/sounds')>()),
  playOutgoingMessageSound: () => void sounds.outgoing++,
}))

let page: ChatPage

beforeEach(async () => {
  page = await chatPage()
})

afterEach(async () => {
  vi.useRealTimers()
  await page.dispose()
})

const list = () => page.chat.channelState(CHANNEL)!.messages

/** A local copy as the store makes it, straight into the channel's list. */
function local(id: string, extra: Partial<Message> = {}): Message {
  const m: Message = {
    id,
    channel_id: CHANNEL,
    sender_id: ME,
    content: 'hi',
    status: 'pending',
    created_at: '2026-01-01T00:00:00.000Z',
    ...extra,
  }
  insertBySeq(list(), m)
  return m
}

/** The echo of one of the user's own messages. */
function echo(seq: number, extra: Partial<Message> = {}): Message {
  return serviceMessage(seq, { sender_id: ME, content: 'hi', ...extra })
}

const summary = () => list().map((m) => `${m.id}:${m.status ?? '-'}`)

describe('reconciling the service with local copies', () => {
  it.each<[string, () => void, Message[], string[], string[]]>([
    [
      'an echo names a failed copy by temp_id',
      () => void local('local-a', { status: 'failed' }),
      [echo(1, { temp_id: 'local-a' })],
      ['replaced'],
      ['m1:sent'],
    ],
    [
      'equal texts without temp_id are replaced in list order',
      () => {
        local('local-a')
        local('local-b')
      },
      [echo(1), echo(2)],
      ['replaced', 'replaced'],
      ['m1:sent', 'm2:sent'],
    ],
    [
      'the echo of the second of two equal texts replaces the second',
      () => {
        local('local-a')
        local('local-b')
      },
      [echo(1, { temp_id: 'local-b' })],
      ['replaced'],
      ['m1:sent', 'local-a:pending'],
    ],
    [
      'a system message of the user never matches',
      () => void local('local-a'),
      [echo(1, { kind: 'member_left' })],
      ['appended'],
      ['m1:sent', 'local-a:pending'],
    ],
    [
      'an echo with a temp_id of another device leaves equal text alone',
      () => void local('local-a'),
      [echo(1, { temp_id: 'local-elsewhere' })],
      ['appended'],
      ['m1:sent', 'local-a:pending'],
    ],
    [
      'a listed id without a match changes nothing',
      () => void 0,
      [echo(1), echo(1, { content: 'edited' })],
      ['appended', 'duplicate'],
      ['m1:sent'],
    ],
    [
      'a file echo without temp_id matches by its uploaded URL',
      () => void local('local-f', { content: 'caption', file_url: 'https://media/f.png' }),
      [echo(1, { content: 'other caption', file_url: 'https://media/f.png' })],
      ['replaced'],
      ['m1:sent'],
    ],
    [
      'two captionless uploads: B’s echo replaces B while A still uploads',
      () => {
        local('local-a', { content: '', file_url: 'blob:a' })
        local('local-b', { content: '', file_url: 'https://media/b.png' })
      },
      [echo(1, { content: '', file_url: 'https://media/b.png', temp_id: 'local-b' })],
      ['replaced'],
      ['m1:sent', 'local-a:pending'],
    ],
    [
      'the content rule matches only messages of the same kind',
      () => void local('local-v', { content: undefined, voice_url: 'blob:v' }),
      [echo(1, { content: undefined, file_url: 'https://media/x.pdf' })],
      ['appended'],
      ['m1:sent', 'local-v:pending'],
    ],
  ])('%s', (_name, setup, echoes, results, expected) => {
    setup()
    expect(echoes.map((m) => page.chat.receiveMessage(m, CHANNEL))).toEqual(results)
    expect(summary()).toEqual(expected)
  })

  it('the confirmed send sounds once: when its echo replaces the local copy, not for a duplicate', () => {
    sounds.outgoing = 0
    local('local-a')
    expect(page.chat.receiveMessage(echo(1, { temp_id: 'local-a' }), CHANNEL)).toBe('replaced')
    expect(page.chat.receiveMessage(echo(1, { temp_id: 'local-a' }), CHANNEL)).toBe('duplicate')
    expect(sounds.outgoing).toBe(1)
  })

  it('a duplicate keeps the listed copy as it is', () => {
    page.chat.receiveMessage(echo(1), CHANNEL)
    page.chat.receiveMessage(echo(1, { content: 'changed' }), CHANNEL)
    expect(list()[0].content).toBe('hi')
  })

  it('a history merge that brings a pending copy’s message replaces it, and the late echo lists it once', () => {
    local('local-a')
    local('local-b')
    page.chat.mergeMessages([echo(1, { temp_id: 'local-a' }), echo(2)], CHANNEL)
    expect(summary()).toEqual(['m1:-', 'm2:-', 'local-b:pending'])
    // m2 came without its temp_id; its echo still finds the pending copy and m2 stays single.
    expect(page.chat.receiveMessage(echo(2, { temp_id: 'local-b' }), CHANNEL)).toBe('replaced')
    expect(page.chat.receiveMessage(echo(1, { temp_id: 'local-a' }), CHANNEL)).toBe('duplicate')
    expect(summary()).toEqual(['m1:-', 'm2:sent'])
  })

  it('a page that brings a listed message again, now with its temp_id, takes its pending copy away', () => {
    local('local-b')
    page.chat.mergeMessages([echo(2)], CHANNEL)
    page.chat.mergeMessages([echo(2, { temp_id: 'local-b' })], CHANNEL)
    expect(summary()).toEqual(['m2:-'])
  })

  it('keeps seq order whatever the arrival order, local copies last in the order they were added', () => {
    local('local-a')
    const seqs = Array.from({ length: 200 }, (_, i) => i + 1)
    for (let i = seqs.length - 1; i > 0; i--) {
      const j = Math.floor(Math.random() * (i + 1))
      ;[seqs[i], seqs[j]] = [seqs[j], seqs[i]]
    }
    seqs.forEach((s, i) => {
      page.chat.receiveMessage(serviceMessage(s), CHANNEL)
      if (i === 100) local('local-b')
    })
    expect(page.ids()).toEqual([...Array.from({ length: 200 }, (_, i) => `m${i + 1}`), 'local-a', 'local-b'])
    expect(page.chat.channelState(CHANNEL)!.lastSeq).toBe(200)
  })

  it('equal seqs keep arrival order', () => {
    for (const [id, seq] of [
      ['a', 5],
      ['b', 7],
      ['c', 9],
      ['d', 7],
    ] as const) {
      insertBySeq(list(), serviceMessage(seq, { id }))
    }
    expect(page.ids()).toEqual(['a', 'b', 'd', 'c'])
  })
})

describe('sending texts', () => {
  it('sends a quoted reply once: the next send is a plain one', async () => {
    const target = serviceMessage(3, { content: 'question' })
    page.chat.receiveMessage(target, CHANNEL)
    page.chat.replyTo = page.chat.findMessage('m3')
    await page.chat.sendText('answer @Lead', [{ kind: 'user', user_id: 'u2', start_offset: 7, length: 5 }])
    await page.chat.sendText('and more')
    const [first, second] = page.sent()
    expect(first.payload).toMatchObject({
      channel_id: CHANNEL,
      content: 'answer @Lead',
      reply_to_id: 'm3',
      quote: true,
    })
    expect(second.payload).toMatchObject({ quote: false })
    expect(second.payload).not.toHaveProperty('reply_to_id')
    expect(page.chat.replyTo).toBeNull()

    const pending = list().filter((m) => m.status === 'pending')
    expect(pending.map((m) => m.content)).toEqual(['answer @Lead', 'and more'])
    expect(pending[0]).toMatchObject({
      id: first.payload.temp_id,
      sender_id: ME,
      sender_name: 'Me',
      reply_to: { id: 'm3', sender_name: 'Lead', content: 'question' },
      mentions: [{ kind: 'user', user_id: 'u2', display_name: 'Lead', is_active: true }],
    })
    expect(pending[0].id).toMatch(/^local-\d+-[0-9a-z]{1,6}$/)
  })

  it.each<[string, () => Promise<void> | void]>([
    [
      'a channel text with a quoted reply',
      async () => {
        page.chat.receiveMessage(serviceMessage(3), CHANNEL)
        page.chat.replyTo = page.chat.findMessage('m3')
        await page.chat.sendText('hello', [{ kind: 'everyone', start_offset: 0, length: 9 }])
      },
    ],
    [
      'a thread reply to a reply',
      () => {
        page.chat.receiveMessage(serviceMessage(3), CHANNEL)
        page.chat.threadReplyTo = serviceMessage(4, { thread_root_id: 'm3' })
        page.chat.sendThreadReply('m3', 'in thread')
      },
    ],
  ])('retry sends the same frame again: %s', async (_name, send) => {
    await send()
    const [original] = page.sent()
    const tempId = original.payload.temp_id as string
    page.chat.markFailed(tempId)
    expect(page.chat.findMessage(tempId)?.status).toBe('failed')
    page.chat.retry(tempId)
    expect(page.chat.findMessage(tempId)?.status).toBe('pending')
    expect(page.sent()).toEqual([original, original])
  })

  it('a thread reply takes the thread’s reply target and goes into the thread', () => {
    page.chat.receiveMessage(serviceMessage(3), CHANNEL)
    page.chat.threadReplyTo = serviceMessage(4, { thread_root_id: 'other-root' })
    page.chat.sendThreadReply('m3', 'hi')
    const [frame] = page.sent()
    expect(frame.payload).toEqual({
      channel_id: CHANNEL,
      content: 'hi',
      temp_id: expect.any(String),
      mentions: [],
      reply_to_id: 'm3',
    })
    expect(page.chat.threadReplyTo).not.toBeNull() // a reply of another thread is not taken
    const thread = page.chat.channelState(CHANNEL)!.threads.get('m3')!
    expect(thread.replies).toEqual([
      expect.objectContaining({ thread_root_id: 'm3', reply_to_id: 'm3', status: 'pending' }),
    ])
  })

  it('a drafted direct conversation is created first; when that fails the caller hears of it', async () => {
    page.channels.draftPeer = { id: 'u9', display_name: 'Peer', avatar_url: null }
    page.service.fail(/\/dms$/, { status: 500 })
    await expect(page.chat.sendText('hello?')).rejects.toBeTruthy()
    expect(page.sent()).toEqual([])
    expect(console.warn).toHaveBeenCalledWith('[chat] could not open the conversation', expect.anything())
    expect([...page.chat.channelState(CHANNEL)!.messages]).toEqual([])
  })

  it('discarding a local copy revokes its object URLs and removes it from list and threads', () => {
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
    local('local-f', {
      file_url: 'blob:file',
      attachments: [{ id: 'local-f-0', position: 0, url: 'blob:item', name: 'a', size: 1, mime_type: 'image/png' }],
    })
    page.chat.discardLocal('local-f')
    page.chat.discardLocal('unknown')
    expect(revoke.mock.calls.map(([u]) => u).sort()).toEqual(['blob:file', 'blob:item'])
    expect(page.ids()).toEqual([])
  })

  it('a reply of a thread that is not loaded counts once into every copy of its root', () => {
    page.chat.receiveMessage(serviceMessage(3), CHANNEL)
    const reply = () => serviceMessage(4, { thread_root_id: 'm3', created_at: '2026-02-02T00:00:00.000Z' })
    expect(page.chat.receiveMessage(reply(), CHANNEL)).toBe('duplicate')
    page.chat.receiveMessage(reply(), CHANNEL)
    expect(page.chat.findMessage('m3')).toMatchObject({ reply_count: 1, last_reply_at: '2026-02-02T00:00:00.000Z' })
    expect(page.chat.channelState(CHANNEL)!.lastSeq).toBe(4)
    expect(page.ids()).toEqual(['m3'])
  })
})

describe('the echo time-out', () => {
  it('marks a send failed only after the socket was online for the whole wait', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    page.chat.setConnection('online')
    await page.chat.sendText('lost')
    const id = list()[0].id
    vi.advanceTimersByTime(20_000)
    page.chat.setConnection('connecting') // the wait starts again once online
    vi.advanceTimersByTime(60_000)
    expect(list()[0].status).toBe('pending')
    page.chat.setConnection('online')
    vi.advanceTimersByTime(29_999)
    expect(list()[0].status).toBe('pending')
    vi.advanceTimersByTime(1)
    expect(list()[0].status).toBe('failed')

    // A late echo still replaces the failed copy.
    expect(page.chat.receiveMessage(echo(1, { content: 'lost', temp_id: id }), CHANNEL)).toBe('replaced')
  })

  it('an echo in time settles the send', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    page.chat.setConnection('online')
    await page.chat.sendText('hi')
    page.chat.receiveMessage(echo(1, { temp_id: list()[0].id }), CHANNEL)
    vi.advanceTimersByTime(60_000)
    expect(summary()).toEqual(['m1:sent'])
  })
})

describe('sends across a reconnect', () => {
  it('frames still without their echo go out again when the socket is back', async () => {
    page.chat.setConnection('online')
    await page.chat.sendText('one')
    await page.chat.sendText('two')
    await page.chat.sendText('three')
    const [one, two, three] = page.sent()
    page.chat.receiveMessage(echo(1, { content: 'one', temp_id: one.payload.temp_id as string }), CHANNEL)
    page.chat.discardLocal(three.payload.temp_id as string)
    page.chat.setConnection('connecting')
    page.chat.setConnection('online')
    page.chat.setConnection('online') // no change, nothing again
    expect(page.sent()).toEqual([one, two, three, two])
  })
})

describe('a text sent while the socket is down', () => {
  it('goes out once, from the send queue, when the socket is back', async () => {
    const { listQueuedSends } = await import('../../../services/sendQueue')
    page.socket.onConnectionStatus((status) => page.chat.setConnection(status)) // as the root component does
    page.ws.serverClose()
    await page.chat.sendText('typed while away')
    await vi.waitFor(async () => expect(await listQueuedSends('t1')).toHaveLength(1))

    void page.socket.ensureSocketAlive()
    await vi.waitFor(() => expect(FakeWebSocket.instances).toHaveLength(2))
    const back = FakeWebSocket.last()
    back.open()
    back.receive({ type: 'pong' })
    await vi.waitFor(async () => expect(await listQueuedSends('t1')).toHaveLength(0))
    const texts = [...page.ws.frames(), ...back.frames()].filter(
      (f) => (f as { payload?: { content?: string } }).payload?.content === 'typed while away',
    )
    expect(texts).toHaveLength(1)
  })
})

describe('resets', () => {
  it('resetting the active channel empties it and loads its history afresh', async () => {
    page.chat.receiveMessage(serviceMessage(1), CHANNEL)
    page.service.addRange(1, 3)
    page.chat.resetMessages(CHANNEL)
    expect(page.ids()).toEqual([])
    await vi.waitFor(() => expect(page.ids()).toEqual(['m1', 'm2', 'm3']))
    expect(page.service.count(/\/messages$/)).toBe(1)
  })

  it('a full reset drops every channel and wipes the cache', async () => {
    page.service.addRange(1, 3)
    await page.chat.loadHistory(CHANNEL)
    await page.flushCache()
    page.chat.reset()
    await page.flushCache()
    expect(page.chat.channelState(CHANNEL)).toBeUndefined()
    expect(page.db().prepare('SELECT COUNT(*) AS n FROM messages').get()).toEqual({ n: 0 })
  })
})
