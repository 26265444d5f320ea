import { enableAutoUnmount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, KeepAlive, nextTick, reactive, ref } from 'vue'
import { buildAvatarRuns } from '@/utils/timeline/avatarRuns'
import type { Message } from '@/types/message'
import { buildTimelineRows } from '@/utils/timeline/rows'
import CallLogRow from '../CallLogRow.vue'
import { useCallStore } from '@/stores/call'
import MessageList from '../MessageList.vue'
import { makeMessage, mountMessage, setPointer } from './mountMessage'

afterEach(() => vi.restoreAllMocks())
// A list left mounted keeps its scroll timers, which would fire after the test's document is gone.
enableAutoUnmount(afterEach)

describe('empty and error states', () => {
  it.each<[string, Record<string, unknown>, string]>([
    [
      'offline',
      { error: 'errors.offline' },
      "Couldn't load messagesYou're offline. Check your connection and try again.",
    ],
    ['no messages yet', { settled: true }, 'No messages yetBe the first to say something.'],
  ])('%s', (_, props, text) => {
    setPointer('fine')
    const list = mountMessage(MessageList, { props })
    expect(list.text()).toContain(text)
  })

  it('asks to load again from the error, and waits with a spinner before the first load', async () => {
    setPointer('fine')
    const failed = mountMessage(MessageList, { props: { error: 'boom' } })
    await failed.get('button').trigger('click')
    expect(failed.emitted('retry-load')).toHaveLength(1)
    expect(mountMessage(MessageList).get('[role="status"]').attributes('aria-label')).toBe('Loading older messages…')
  })

  it('cannot jump to a message that is not loaded', () => {
    setPointer('fine')
    const list = mountMessage(MessageList, { props: { messages: [makeMessage()], settled: true } })
    expect((list.vm as unknown as { scrollToMessage(id: string): boolean }).scrollToMessage('elsewhere')).toBe(false)
  })

  it('a jump to an old message while a long conversation opens finds it once the list has drawn all messages', async () => {
    setPointer('fine')
    const messages = Array.from({ length: 500 }, () => makeMessage())
    const list = mountMessage(MessageList, { props: { messages, settled: true } })
    const jump = (list.vm as unknown as { scrollToMessage(id: string): boolean }).scrollToMessage
    expect(jump(messages[0]!.id)).toBe(false)
    await nextTick()
    expect(jump(messages[0]!.id)).toBe(true)
    expect(jump('elsewhere')).toBe(false)
  })
})

describe('avatar runs', () => {
  const at = (min: number, fields = {}) =>
    makeMessage({ created_at: `2026-03-07T10:${String(min).padStart(2, '0')}:00Z`, ...fields })
  it('one run per grouped stretch of a sender, none for own messages in the bubble layout', () => {
    const messages = [at(0), at(1), at(2, { sender_id: 'me' }), at(3), at(4, { kind: 'member_left' }), at(5)]
    const rows = buildTimelineRows(messages, true)
    const placed = rows.map((_, index) => ({ index, start: index * 50, end: index * 50 + 50 }))
    const runs = buildAvatarRuns(placed, rows, 'me', false)
    expect(runs.map((r) => [r.key, r.top, r.height, r.lastIndex])).toEqual([
      [messages[0]!.id, 14, 78, 1],
      [messages[3]!.id, 164, 36, 3],
      [messages[5]!.id, 264, 36, 5],
    ])
    expect(buildAvatarRuns(placed, rows, 'me', true).map((r) => r.senderId)).toContain('me')
  })
})

describe('call records', () => {
  const call = (fields: Record<string, unknown>) =>
    makeMessage({
      kind: 'call',
      content: '',
      call: {
        id: 'c1',
        team_id: 't',
        channel_id: 'ch',
        is_group: false,
        kind: 'video',
        state: 'ended',
        caller_id: 'bo',
        outcome: 'missed',
        ...fields,
      },
    })
  it('shows a missed one-to-one call in danger colour and offers to call back', async () => {
    const row = mountMessage(CallLogRow, { props: { msg: call({}), selfId: 'me', callable: true } })
    expect(row.classes()).toContain('missed')
    await row.get('button').trigger('click')
    expect(row.emitted('call-back')).toEqual([['video']])
  })
  it('offers to join a live group call the user is not in', async () => {
    const row = mountMessage(CallLogRow, {
      props: { msg: call({ is_group: true, state: 'active', outcome: null }), selfId: 'me', callable: true },
    })
    const join = vi.spyOn(useCallStore(), 'join').mockResolvedValue()
    expect(row.classes()).not.toContain('missed')
    await row.get('button').trigger('click')
    expect(join).toHaveBeenCalledWith('c1')
  })
})

// happy-dom lays nothing out: give the scroller a size and room to scroll.
function layOut(scrollHeight = 5000): void {
  const box = { clientHeight: 400, clientWidth: 600, scrollHeight }
  for (const [name, value] of Object.entries(box))
    vi.spyOn(HTMLElement.prototype, name as keyof typeof box, 'get').mockReturnValue(value)
}

describe('rows', () => {
  it("draws a message of the store's reactive list again when it changes in place", async () => {
    setPointer('fine')
    layOut()
    const messages = reactive([makeMessage({ content: 'first' }), makeMessage({ content: 'second' })])
    const list = mountMessage(MessageList, { props: { messages, settled: true } })
    await nextTick()
    messages[1]!.content = 'edited'
    messages[1]!.reactions = [{ emoji: '👍', count: 1, reacted: false }]
    await nextTick()
    const last = list.get(`[data-message-id="${messages[1]!.id}"]`)
    expect(last.text()).toContain('edited')
    expect(last.text()).toContain('👍')
    list.unmount()
  })

  it("follows every change of the store's reactive list: added, replaced and removed messages", async () => {
    setPointer('fine')
    layOut()
    const messages = reactive([makeMessage({ content: 'first' })])
    const list = mountMessage(MessageList, { props: { messages, settled: true } })
    const lastText = async () => {
      await nextTick()
      return list.findAll('[data-message-id]').at(-1)?.text()
    }
    messages.push(makeMessage({ content: 'second' }))
    expect(await lastText()).toContain('second')
    messages[1] = makeMessage({ content: 'replaced' })
    expect(await lastText()).toContain('replaced')
    messages.splice(1, 1)
    expect(await lastText()).toContain('first')
    list.unmount()
  })

  it("passes its bubbles' requests up as its own events, and shows an own message's time and state", async () => {
    setPointer('fine')
    layOut(400)
    const theirs = makeMessage({ content: 'hello', sender_id: 'ana', sender_name: 'Ana', reply_count: 2 })
    const mine = makeMessage({ content: 'hi', sender_id: 'me', read_by: ['ana'] })
    const list = mountMessage(MessageList, { props: { messages: [theirs, mine], userId: 'me', settled: true } })
    await nextTick()
    await list.get(`[data-message-id="${theirs.id}"] .thread`).trigger('click')
    await list.get(`[data-message-id="${theirs.id}"] .name`).trigger('click')
    expect(list.emitted('open-thread')).toEqual([[theirs.id]])
    expect(list.emitted('open-member')).toEqual([['ana']])
    const own = list.get(`[data-message-id="${mine.id}"]`)
    expect(own.find('time').attributes('datetime')).toBe(mine.created_at)
    expect(own.get('[role="img"]').attributes('aria-label')).toBe('Read')
    expect(list.get(`[data-message-id="${theirs.id}"]`).find('[role="img"]').exists()).toBe(false)
    list.unmount()
  })

  it.each<[string, (list: Message[]) => Message[]]>([
    ['a plain list', (list) => list],
    ["the store's reactive list", (list) => reactive(list)],
    ['a plain list of reactive messages', (list) => list.map((m) => reactive(m))],
  ])('draws a repeated id once, as its first occurrence: %s', async (_, wrap) => {
    setPointer('fine')
    // Everything fits, so every row is drawn.
    layOut(400)
    const first = makeMessage({ content: 'first copy' })
    const messages = wrap([first, makeMessage({ content: 'between' }), { ...first, content: 'second copy' }])
    const list = mountMessage(MessageList, { props: { messages, settled: true } })
    await nextTick()
    const shown = list.findAll('[data-message-id]').map((row) => row.text())
    expect(shown).toHaveLength(2)
    expect(shown[0]).toContain('first copy')
    expect(shown[1]).toContain('between')
    list.unmount()
  })
})

describe('first paint', () => {
  const frame = () => new Promise((done) => requestAnimationFrame(done))
  it('draws the rows on screen first and the five beyond them from the frame after', async () => {
    setPointer('fine')
    layOut()
    const messages = Array.from({ length: 60 }, () => makeMessage())
    const list = mountMessage(MessageList, { props: { messages, settled: true } })
    await nextTick()
    await nextTick()
    const first = list.findAll('.item').length
    expect(first).toBeGreaterThan(0)
    for (let i = 0; i < 3; i++) await frame()
    await nextTick()
    expect(list.findAll('.item')).toHaveLength(first + 5)
    list.unmount()
  })
})

describe('scroll memory', () => {
  it('parks the position when kept alive and hidden, and restores it when shown again', async () => {
    setPointer('fine')
    layOut()
    const messages = Array.from({ length: 60 }, () => makeMessage())
    const shown = ref(true)
    const host = mountMessage(
      defineComponent(
        () => () =>
          h(KeepAlive, null, [shown.value ? h(MessageList, { messages, settled: true, scrollKey: 'a' }) : null]),
      ),
    )
    await nextTick()
    const scroller = host.get('.scroller').element as HTMLElement
    scroller.dispatchEvent(new WheelEvent('wheel', { deltaY: -40 })) // the user takes over from the stick
    scroller.scrollTop = 1200
    scroller.dispatchEvent(new Event('scroll'))

    shown.value = false
    await nextTick()
    scroller.scrollTop = 0
    shown.value = true
    await nextTick()
    expect(scroller.scrollTop).toBe(1200)
    host.unmount()
  })
})
