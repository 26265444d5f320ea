import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Message } from '../../../types/message'
import { channel } from '../../__tests__/fixtures'
import { CHANNEL, ME, TEAM, chatPage, serviceMessage, type ChatPage } from './harness'

// What the page knows of the window and the user's switches, set per case.
const env = vi.hoisted(() => ({
  foreground: true,
  viewing: false,
  desktopBackground: false,
  notifications: true,
  desktop: [] as unknown[],
  reactions: [] as unknown[],
  alerts: [] as unknown[],
}))

vi.mock('../../../services/lifecycle', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  isAppForeground: () => env.foreground,
  isActivelyViewing: () => env.viewing,
  isDesktopInBackground: () => env.desktopBackground,
}))
vi.mock('../../../services/displayPreferences', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  areNotificationsEnabled: () => env.notifications,
}))
vi.mock('../../../services/messageAlert', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../../services/messageAlert')>()
  return {
    ...original,
    useMessageAlert: () => ({ ...original.useMessageAlert(), showMessageAlert: (n: unknown) => env.alerts.push(n) }),
  }
})
vi.mock('../../../services/desktopNotifications', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  notifyNewMessage: async (notice: unknown) => void env.desktop.push(notice),
  notifyReaction: async (notice: unknown) => void env.reactions.push(notice),
}))

let page: ChatPage
const alerts = env.alerts

async function withChannels(...rows: ReturnType<typeof channel>[]) {
  page.service.channelRows = rows
  await page.channels.loadChannels(TEAM).catch(() => {})
}

beforeEach(async () => {
  Object.assign(env, {
    foreground: true,
    viewing: false,
    desktopBackground: false,
    notifications: true,
  })
  env.desktop.length = 0
  env.reactions.length = 0
  env.alerts.length = 0
  page = await chatPage()
  page.chat.subscribe()
})

afterEach(async () => {
  vi.useRealTimers()
  await page.dispose()
})

const frame = (type: string, payload?: unknown) => page.ws.receive({ type, payload })
const unread = async () => (await import('../../unread')).useUnreadStore()
const flush = () => new Promise((r) => setTimeout(r, 0))

describe('the notification decision for a new message', () => {
  type Case = {
    name: string
    env?: Partial<typeof env>
    level?: 'all' | 'mentions' | 'none'
    viewingThread?: string
    viewingChannel?: string
    message?: Partial<Message>
    expect: 'desktop' | 'alert' | 'none'
  }
  const mention = { kind: 'user' as const, user_id: ME, start_offset: 0, length: 3 }
  const everyone = { kind: 'everyone' as const, start_offset: 0, length: 9 }
  it.each<Case>([
    { name: 'a plain message, window focused', expect: 'alert' },
    { name: 'own message from another device', message: { sender_id: ME }, expect: 'none' },
    { name: 'the conversation in view', env: { viewing: true }, viewingChannel: CHANNEL, expect: 'none' },
    // Idle for two minutes: the alert tells a reader who looked away that something came in.
    { name: 'the conversation on screen, reader idle', viewingChannel: CHANNEL, expect: 'alert' },
    {
      name: 'the conversation on screen, window hidden',
      env: { foreground: false, desktopBackground: true },
      viewingChannel: CHANNEL,
      expect: 'desktop',
    },
    {
      name: 'a thread reply in the viewed channel',
      env: { viewing: true },
      viewingChannel: CHANNEL,
      message: { thread_root_id: 'm1' },
      expect: 'alert',
    },
    {
      name: 'a reply in the thread in view',
      viewingThread: 'm1',
      message: { thread_root_id: 'm1' },
      expect: 'none',
    },
    {
      name: 'a reply in the thread in view, window hidden',
      env: { foreground: false, desktopBackground: true },
      viewingThread: 'm1',
      message: { thread_root_id: 'm1' },
      expect: 'desktop',
    },
    { name: 'a system message', message: { kind: 'member_added' }, expect: 'none' },
    { name: 'window in the background', env: { foreground: false, desktopBackground: true }, expect: 'desktop' },
    { name: 'a background web page', env: { foreground: false }, expect: 'none' },
    { name: 'level "none"', level: 'none', expect: 'none' },
    { name: 'level "mentions" without a mention', level: 'mentions', expect: 'none' },
    {
      name: 'level "mentions" with an everyone mention',
      level: 'mentions',
      message: { mentions: [everyone] },
      expect: 'alert',
    },
    {
      name: 'level "mentions" mentioning the user',
      level: 'mentions',
      message: { mentions: [mention] },
      expect: 'alert',
    },
    { name: 'notifications switched off', env: { notifications: false }, expect: 'none' },
  ])('$name: $expect', async (c) => {
    Object.assign(env, c.env ?? {})
    await withChannels(channel(CHANNEL, { notify_level: c.level ?? 'all', name: 'general' }))
    page.chat.setViewingChannel(c.viewingChannel ?? '')
    page.chat.setViewingThread(c.viewingThread ?? '')
    frame('new_message', serviceMessage(5, c.message ?? {}))
    await flush()
    expect({ desktop: env.desktop.length, alert: alerts.length }).toEqual({
      desktop: c.expect === 'desktop' ? 1 : 0,
      alert: c.expect === 'alert' ? 1 : 0,
    })
    // Unread counts move whatever the decision.
    expect((await unread()).latestSeq.get(CHANNEL)).toBe(5)
  })

  it('a new_message that comes twice counts its mention once and notifies once', async () => {
    await withChannels(channel(CHANNEL))
    const m = serviceMessage(7, { mentions: [{ kind: 'user', user_id: ME, start_offset: 0, length: 3 }] })
    frame('new_message', m)
    frame('new_message', structuredClone(m))
    // A thread reply whose thread is not loaded is "duplicate" for the list, yet new.
    frame('new_message', serviceMessage(8, { thread_root_id: 'm7' }))
    await flush()
    expect((await unread()).mentionCounts.get(CHANNEL)).toBe(1)
    expect(alerts).toHaveLength(2)
  })

  it('own messages and viewed conversations mark the channel read', async () => {
    await withChannels(channel(CHANNEL))
    const store = await unread()
    const read = vi.spyOn(store, 'markChannelRead')
    frame('new_message', serviceMessage(3, { sender_id: ME }))
    env.viewing = true
    page.chat.setViewingChannel(CHANNEL)
    frame('new_message', serviceMessage(4))
    expect(read.mock.calls).toEqual([[CHANNEL], [CHANNEL]])
  })
})

describe('reaction notices', () => {
  const reaction = (extra: Record<string, unknown> = {}) => ({
    channel_id: CHANNEL,
    message_id: 'm1',
    reactions: [{ emoji: '👍', count: 1, users: [{ id: 'u2', name: 'Dara', avatar_url: null }] }],
    actor_id: 'u2',
    actor_emoji: '👍',
    message_author_id: ME,
    ...extra,
  })

  beforeEach(() => {
    env.foreground = false
    env.desktopBackground = true
  })

  it('the same person reacting twice within 5 minutes notifies once, after 5 minutes again', async () => {
    await withChannels(channel(CHANNEL))
    vi.useFakeTimers({ toFake: ['Date'] })
    frame('message_reactions', reaction())
    frame('message_reactions', reaction({ actor_emoji: null, reactions: [] }))
    frame('message_reactions', reaction())
    expect(env.reactions).toHaveLength(1)
    expect(env.reactions[0]).toMatchObject({ actorName: 'Dara', emoji: '👍', messageId: 'm1' })
    vi.setSystemTime(Date.now() + 299_999)
    frame('message_reactions', reaction())
    expect(env.reactions).toHaveLength(1)
    vi.setSystemTime(Date.now() + 1)
    frame('message_reactions', reaction())
    expect(env.reactions).toHaveLength(2)
  })

  it.each<[string, () => void, ReturnType<typeof channel>, Record<string, unknown>]>([
    ['an announcement channel', () => {}, channel(CHANNEL, { kind: 'announcement' }), {}],
    ['level "mentions"', () => {}, channel(CHANNEL, { notify_level: 'mentions' }), {}],
    ['a reaction by the user', () => {}, channel(CHANNEL), { actor_id: ME }],
    ['a message of someone else', () => {}, channel(CHANNEL), { message_author_id: 'u3' }],
    ['the window in front', () => void (env.desktopBackground = false), channel(CHANNEL), {}],
    ['notifications off', () => void (env.notifications = false), channel(CHANNEL), {}],
  ])('never for %s', async (_name, arrange, row, extra) => {
    arrange()
    await withChannels(row)
    frame('message_reactions', reaction(extra))
    expect(env.reactions).toEqual([])
  })
})

describe('frames', () => {
  async function loaded(...messages: Message[]) {
    for (const m of messages) page.service.add(m)
    await page.chat.loadHistory(CHANNEL)
  }

  it('ignores frames without a channel id and malformed payloads', async () => {
    await loaded(serviceMessage(1))
    const before = JSON.stringify(page.chat.channelState(CHANNEL)!.messages)
    frame('read_receipt', { message_id: 'm1', user_id: 'u3' })
    frame('message_deleted', { message_id: 'm1' })
    frame('message_reactions', { channel_id: '', message_id: 'm1', reactions: [] })
    frame('new_message')
    frame('link_preview', { channel_id: CHANNEL, url: 5, preview: 'x' })
    expect(JSON.stringify(page.chat.channelState(CHANNEL)!.messages)).toBe(before)
  })

  it.each<[string, string, Record<string, unknown>, (m: Message) => unknown, unknown]>([
    [
      'a reactions frame',
      'message_reactions',
      {
        message_id: 'm1',
        actor_id: 'u2',
        actor_emoji: '👍',
        reactions: [null, 7, { emoji: '👍', count: 1, users: [null] }],
      },
      (m) => m.reactions?.map((r) => [r.emoji, r.count]),
      [['👍', 1]],
    ],
    [
      'a pins frame',
      'message_pinned',
      { pinned: [null, 'm2', { message_id: 'm1', pinned_at: '2026-01-02T00:00:00Z', pinned_by: 'u2' }] },
      (m) => m.pinned_at,
      '2026-01-02T00:00:00Z',
    ],
  ])(
    '%s with broken entries applies the sound ones and throws nothing',
    async (_name, type, payload, read, expected) => {
      await loaded(serviceMessage(1, { sender_id: ME }))
      const failed = vi.spyOn(console, 'error')
      frame(type, { channel_id: CHANNEL, ...payload })
      expect(read(page.chat.findMessage('m1')!)).toEqual(expected)
      expect(failed).not.toHaveBeenCalled()
    },
  )

  it.each([
    ['the newest message', {}],
    ['a thread reply that was the newest seq', { thread_root_id: 'm2' }],
  ])(
    'another member deleting %s puts the unread badge back, with the page thinking it is offline',
    async (_, extra) => {
      for (const seq of [1, 2]) page.service.add({ seq })
      await page.chat.loadHistory(CHANNEL)
      const row = (seq: number) =>
        channel(CHANNEL, {
          last_message_seq: seq,
          last_read_seq: 2,
          last_message: { seq: 2, created_at: '2026-01-01T00:00:02.000Z' } as ReturnType<
            typeof channel
          >['last_message'],
        })
      page.service.channelRows = [row(2)]
      await page.channels.loadChannels('t1')
      const counts = await unread()
      frame('new_message', serviceMessage(3, { sender_id: 'u2', ...extra }))
      expect(counts.countFor(CHANNEL)).toBe(1)

      page.setOnline(false) // the socket still delivers
      page.service.channelRows = [row(2)]
      frame('message_deleted', { channel_id: CHANNEL, message_id: 'm3', ...extra })
      await vi.waitFor(() => expect(counts.countFor(CHANNEL)).toBe(0))
      expect(page.channels.byId(CHANNEL)?.last_message?.seq).toBe(2)
    },
  )

  it.each([
    ['a message', {}],
    ['a reply in a loaded thread', { thread_root_id: 'm2' }],
  ])('%s deleted while the socket was down leaves no badge once the sync found it gone', async (_, extra) => {
    for (const seq of [1, 2]) page.service.add({ seq })
    await page.chat.loadHistory(CHANNEL)
    await page.chat.loadThread('m2')
    const row = () =>
      channel(CHANNEL, {
        last_message_seq: 2,
        last_read_seq: 2,
        last_message: { seq: 2, created_at: '2026-01-01T00:00:02.000Z' } as ReturnType<typeof channel>['last_message'],
      })
    page.service.channelRows = [row()]
    await page.channels.loadChannels('t1')
    const counts = await unread()
    frame('new_message', page.service.add({ seq: 3, ...extra }))
    expect(counts.countFor(CHANNEL)).toBe(1)

    // Away: the sender deletes it. Back: the refresh reloads the list, then syncs.
    page.service.remove('m3')
    await page.channels.loadChannels('t1')
    await page.chat.syncMissedMessages()
    expect(page.chat.findMessage('m3')).toBeNull()
    await vi.waitFor(() => expect(counts.countFor(CHANNEL)).toBe(0))
  })

  it('applies read receipts, link previews and call updates to every copy', async () => {
    await loaded(
      serviceMessage(1, { link_url: 'http://localhost:8080/p' }),
      serviceMessage(2, { kind: 'call', call: { id: 'k1', state: 'ringing' } as Message['call'] }),
    )
    frame('read_receipt', { channel_id: CHANNEL, message_id: 'm1', user_id: 'u3' })
    frame('read_receipt', { channel_id: CHANNEL, message_id: 'm1', user_id: 'u3' })
    frame('link_preview', {
      channel_id: CHANNEL,
      url: 'http://localhost:8080/p',
      preview: { status: 'ready', title: 'P' },
    })
    frame('call_updated', { channel_id: CHANNEL, call: { id: 'k1', state: 'ended' } })
    const [m1, m2] = page.chat.channelState(CHANNEL)!.messages
    expect(m1.read_by).toEqual(['u3'])
    expect(m1.link_preview).toEqual({ status: 'ready', title: 'P' })
    expect(m2.call?.state).toBe('ended')
  })

  it('an error frame fails only a local send, never a stored message', async () => {
    await loaded(serviceMessage(1, { sender_id: ME }))
    await page.chat.sendText('hello')
    const local = page.chat.channelState(CHANNEL)!.messages[1]
    frame('error', { temp_id: 'm1' })
    frame('error', { temp_id: local.id })
    expect(page.chat.channelState(CHANNEL)!.messages.map((m) => m.status === 'failed')).toEqual([false, true])
  })

  it('drops a late frame from the socket of a team the user switched away from', async () => {
    await loaded(serviceMessage(1))
    const leave = vi.spyOn(page.workspaces, 'leave')
    page.workspaces.list = [...page.workspaces.list, { id: 't2', name: 'Other', role: 'member', unread: 0 }]
    page.workspaces.currentId = 't2'
    frame('member_update', { user_id: ME, action: 'removed' })
    frame('message_deleted', { channel_id: CHANNEL, message_id: 'm1' })
    expect(leave).not.toHaveBeenCalled()
    expect(page.ids()).toEqual(['m1'])
  })

  it('a removal of the signed-in user leaves the current team and touches nothing else', async () => {
    await loaded(serviceMessage(1))
    const leave = vi.spyOn(page.workspaces, 'leave').mockResolvedValue()
    frame('member_update', { user_id: ME, action: 'removed' })
    expect(leave).toHaveBeenCalledWith(TEAM)
    expect(page.chat.channelState(CHANNEL)!.messages[0].sender_is_active).toBeUndefined()
  })
})

describe('member updates', () => {
  it('marks a removed member inactive, renames, and changes avatars in memory and in the cache', async () => {
    page.service.add(serviceMessage(1, { sender_id: 'u2' }))
    page.service.add(serviceMessage(2, { sender_id: 'u3', kind: 'member_added', event_user_id: 'u2' }))
    await page.chat.loadHistory(CHANNEL)
    await page.flushCache()
    frame('member_update', { user_id: 'u2', action: 'renamed', display_name: 'Sokha' })
    frame('member_update', { user_id: 'u2', action: 'avatar_changed', avatar_url: 'http://localhost:8080/a.png' })
    frame('member_update', { user_id: 'u2', action: 'removed' })
    const [m1, m2] = page.chat.channelState(CHANNEL)!.messages
    expect(m1).toMatchObject({
      sender_name: 'Sokha',
      sender_avatar_url: 'http://localhost:8080/a.png',
      sender_is_active: false,
    })
    expect(m2.event_user_name).toBe('Sokha')
    await page.flushCache()
    const row = page.db().prepare('SELECT * FROM messages WHERE id = ?').get('m1') as Record<string, unknown>
    expect(row).toMatchObject({ sender_name: 'Sokha', sender_is_active: 0 })
  })

  it('takes a role change of the signed-in user as the current team role', async () => {
    frame('member_update', { user_id: ME, action: 'role_changed', role: 'admin' })
    frame('member_update', { user_id: ME, action: 'role_changed', role: '' })
    expect(page.workspaces.currentRole).toBe('admin')
  })
})
