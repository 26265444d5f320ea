import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick, reactive } from 'vue'
import { Check, CheckCheck, CircleAlert, Clock, Pin } from 'lucide-vue-next'
import { useChatStore } from '@/stores/chat'
import type { Message } from '@/types/message'
import { getNameColor, getPointerPoint, getTextParts, plainIcon, useNameLabel } from '../bubble'
import LinkPreviewCard from '../LinkPreviewCard.vue'
import MessageBubble from '../MessageBubble.vue'
import MessageAvatar from '../MessageAvatar.vue'
import Avatar from '@/components/ui/Avatar.vue'
import { avatarColor, readableInk } from '@/components/ui/format'
import { makeMessage, mountMessage, setPointer } from './mountMessage'
import { createAppI18n, setLocale } from '@/locales'
import { openExternalUrl } from '@/services/externalLinks'

vi.mock('@/services/externalLinks', () => ({ openExternalUrl: vi.fn(async () => true) }))

afterEach(() => {
  vi.restoreAllMocks()
  vi.useRealTimers()
  document.getSelection()?.removeAllRanges()
})

/** `rgb(r, g, b)` as the browser gives a style back, in `#rrggbb`. */
function hex(rgb: string): string {
  const parts = rgb.match(/\d+/g) ?? []
  return rgb.startsWith('#') ? rgb : `#${parts.map((n) => Number(n).toString(16).padStart(2, '0')).join('')}`
}

function bubble(msg: Partial<Message>, props: Record<string, unknown> = {}) {
  return mountMessage(MessageBubble, { props: { msg: makeMessage(msg), isMe: false, ...props } })
}

describe('helpers', () => {
  it.each([
    ['', '#f87171'],
    ['a', '#a78bfa'],
    ['Ana', '#fbbf24'],
    ['ana', '#fb923c'],
    // h leaves 32 bits for long names and wraps to a negative signed integer: |h| mod 9
    ['Bartholomew Featherstonehaugh', '#fbbf24'],
    // UTF-16 units, not code points
    ['😀', '#a78bfa'],
  ])('name colour of %j is %s', (name, color) => {
    expect(getNameColor(name)).toBe(color)
  })

  it('draws the timeline avatar with two initials on the name colour, apart from the kit avatar', () => {
    const timeline = mountMessage(MessageAvatar, { props: { name: 'Dara Sok' } })
    const style = (timeline.element as HTMLElement).style
    expect(timeline.get('[data-initials]').attributes('data-initials')).toBe('DS')
    expect(hex(style.background)).toBe(getNameColor('Dara Sok'))
    expect(hex(style.color)).toBe(readableInk(getNameColor('Dara Sok')))
    // The kit's avatar keeps one character on its own six colours.
    const kit = mount(Avatar, { props: { name: 'Dara Sok' }, global: { plugins: [createAppI18n('en')] } })
    expect(kit.get('[data-initial]').attributes('data-initial')).toBe('D')
    expect((kit.element as HTMLElement).style.getPropertyValue('--avatar-bg')).toBe(avatarColor('Dara Sok'))
    expect(
      mountMessage(MessageAvatar, { props: { name: '   ' } })
        .get('[data-initials]')
        .attributes('data-initials'),
    ).toBe('?')
  })

  it.each<[string, { clientX?: number; clientY?: number; detail?: number }, { x: number; y: number } | null]>([
    ['a click', { clientX: 10, clientY: 20, detail: 1 }, { x: 10, y: 20 }],
    ['the keyboard menu key', { clientX: 0, clientY: 0, detail: 0 }, null],
    ['a tap at the corner', { clientX: 0, clientY: 0, detail: 1 }, { x: 0, y: 0 }],
    ['no coordinates', {}, null],
    ['not a number', { clientX: Number.NaN, clientY: 3 }, null],
  ])('pointer point of %s', (_, event, point) => {
    expect(getPointerPoint(event)).toEqual(point)
  })

  it.each([
    ['check', Check, 14],
    ['check-check', CheckCheck, 14],
    ['circle-alert', CircleAlert, 14],
    ['clock', Clock, 14],
    ['pin', Pin, 11],
  ] as const)('the plain %s icon is the markup of its component, fresh at each call', (_, icon, size) => {
    const drawn = mount(icon, { props: { size, 'aria-hidden': 'true' } }).html()
    const make = plainIcon(icon, size)
    expect(mount({ render: make }).html()).toBe(drawn)
    expect(make()).not.toBe(make())
  })
})

describe('layout', () => {
  it('names the sender of a new group only, with the deleted-account tag', async () => {
    setPointer('fine')
    const first = bubble({ sender_is_active: false })
    expect(first.get('.name').attributes('aria-label')).toBe("View Ana's profile")
    expect(first.get('.head').text()).toContain('Deleted account')
    await first.get('.name').trigger('click')
    expect(first.emitted('open-member')).toEqual([['ana']])
    expect(bubble({}, { continued: true }).find('.head').exists()).toBe(false)
  })

  it.each<[string, boolean, boolean]>([
    ['own message in the bubble layout: right, no name', false, false],
    ['own message in the left layout: left, named', true, true],
  ])('%s', (_, wide, named) => {
    setPointer('fine', wide)
    const own = bubble({}, { isMe: true, wide })
    expect(own.get('.row').classes()).toContain(wide ? 'left' : 'right')
    expect(own.find('.head').exists()).toBe(named)
  })

  it('puts the time inline after plain text and into the foot under a code block', () => {
    setPointer('fine')
    expect(bubble({ content: 'hi' }).find('.inline-meta').exists()).toBe(true)
    const code = bubble({ content: 'look\n```js\nlet a = 1\n```' })
    expect(code.find('.inline-meta').exists()).toBe(false)
    expect(code.get('.foot').text()).toMatch(/\d/)
  })

  it('shows two faces and +3 for five reactions with two listed users', async () => {
    setPointer('fine')
    const users = [
      { id: 'a', name: 'Ana Lim', avatar_url: null },
      { id: 'b', name: 'Bo', avatar_url: null },
    ]
    const b = bubble({ reactions: [{ emoji: '👍', count: 5, reacted: true, users }] })
    const chip = b.get('.chip')
    expect(chip.findAll('.face [data-initial]').map((f) => f.attributes('data-initial'))).toEqual(['A', 'B'])
    const faces = chip.findAll<HTMLElement>('.face').map((f) => hex(f.element.style.background))
    expect(faces).toEqual([getNameColor('Ana Lim'), getNameColor('Bo')])
    expect(chip.get('.count').text()).toBe('+3')
    expect(chip.attributes('aria-label')).toBe('Remove thumbs up reaction')
    await chip.trigger('click')
    expect(b.emitted('react')).toEqual([[{ id: b.props('msg').id, emoji: '👍' }]])
  })

  it('draws the pin and the delivery tick of an own message and follows a change of state', async () => {
    const b = bubble({ pinned_at: '2026-01-01T00:00:00Z' }, { isMe: true })
    expect(b.find('.meta svg.lucide-pin').exists()).toBe(true)
    expect(b.find('.status-sent svg.lucide-check').exists()).toBe(true)
    await b.setProps({ msg: makeMessage({ read_by: ['bo'] }) })
    expect(b.find('.status-read svg.lucide-check-check').exists()).toBe(true)
    expect(b.find('.meta svg.lucide-pin').exists()).toBe(false)
  })

  it.each<[string, Partial<Message>, string]>([
    ['a failed voice message', { status: 'failed', content: '', voice_duration: 4 }, 'Retry upload'],
    ['a failed text message', { status: 'failed' }, 'Retry'],
  ])('%s offers %s', async (_, fields, label) => {
    setPointer('fine')
    const b = bubble(fields)
    expect(b.get('.retry').text()).toBe(label)
    await b.get('.retry').trigger('click')
    expect(b.emitted('retry')).toHaveLength(1)
  })

  it('shows the thread summary in the plural and opens the thread', async () => {
    setPointer('fine')
    const b = bubble({ reply_count: 3 })
    expect(b.get('.thread').text()).toBe('3 Replies')
    await b.get('.thread').trigger('click')
    expect(b.emitted('open-thread')).toEqual([[b.props('msg').id]])
  })
})

describe('text', () => {
  it('draws markdown as elements and draws an edit again', async () => {
    const msg = reactive(makeMessage({ content: '```md\n# Plan\n\n- **ship** [it](a.io)\n```' }))
    const b = mountMessage(MessageBubble, { props: { msg, isMe: false } })
    expect(b.get('h1.md-h1').text()).toBe('Plan')
    expect(b.get('li .md-bold').text()).toBe('ship')
    expect(b.get('a.md-link').attributes('href')).toBe('https://a.io')
    msg.content = 'now `plain`'
    await nextTick()
    expect(b.find('.md-block').exists()).toBe(false)
    expect(b.get('.inline-code').text()).toBe('plain')
  })

  it('opens mentions and links from the prose without reaching the row, with the time inline', async () => {
    setPointer('coarse')
    const content = 'hi @Ann and @Plan see https://a.io/x'
    const b = bubble({
      content,
      mentions: [
        { kind: 'user', start_offset: 3, length: 4, user_id: 'ann', display_name: 'Ann' },
        { kind: 'card', start_offset: 12, length: 5, card_id: 'c1', card_title: 'Plan' },
      ],
    })
    const chips = b.findAll('.prose .mention')
    expect(chips.map((c) => c.text())).toEqual(['@Ann', 'Plan'])
    await chips[0]!.trigger('click')
    await chips[1]!.trigger('click')
    expect(b.emitted('open-member')).toEqual([['ann']])
    expect(b.emitted('open-card')).toHaveLength(1)
    const link = b.get('.prose a.link')
    const click = new MouseEvent('click', { bubbles: true, cancelable: true })
    link.element.dispatchEvent(click)
    expect(click.defaultPrevented).toBe(true)
    expect(openExternalUrl).toHaveBeenCalledWith('https://a.io/x')
    expect(b.emitted('show-menu')).toBeUndefined() // no tap on the row
    expect(b.get('.prose').text()).toBe(`hi @Ann and Plan see https://a.io/x${b.get('.inline-meta').text()}`)
  })

  it('keeps the parse on the message until its text or mentions change', () => {
    const msg = makeMessage({ content: 'hi @Ann' })
    const first = getTextParts(msg)
    expect(getTextParts(msg)).toBe(first)
    expect(getTextParts({ ...msg })).not.toBe(first) // a copy does not carry it
    msg.mentions = [{ kind: 'user', start_offset: 3, length: 4, user_id: 'ann', display_name: 'Ann' }]
    const mentioned = getTextParts(msg)
    expect(mentioned).not.toBe(first)
    expect(mentioned[0]).toMatchObject({ items: [{ type: 'text' }, { type: 'mention', value: '@Ann' }] })
    msg.content = 'bye'
    expect(getTextParts(msg)).toEqual([{ kind: 'prose', items: [{ type: 'text', value: 'bye' }] }])
    expect(getTextParts(Object.freeze(makeMessage({ content: 'frozen' })))[0]).toMatchObject({ kind: 'prose' })
  })

  it('formats a label with a name once per key and language table', () => {
    const t = vi.fn((key: string, named: Record<string, unknown>) => `${key} ${String(named.name)}`)
    const host = { t, locale: { value: 'en' }, messages: { value: { en: {}, km: {} } as Record<string, object> } }
    const label = useNameLabel(host)
    expect([label('k', 'Ana'), label('k', 'Ana'), label('k', 'Bo')]).toEqual(['k Ana', 'k Ana', 'k Bo'])
    expect(t).toHaveBeenCalledTimes(1)
    host.locale.value = 'km'
    label('k', 'Ana')
    host.messages.value = { ...host.messages.value, km: {} } // a table loaded again
    label('k', 'Ana')
    expect(t).toHaveBeenCalledTimes(3)
  })

  it.each(['en', 'km', 'zh'] as const)(
    "gives the translator's own label in %s, whatever the name holds",
    async (code) => {
      const i18n = createAppI18n(code)
      await setLocale(i18n.global, code)
      const label = useNameLabel(i18n.global)
      for (const name of ['Ana', "O'Neil $& $1", '{name} | @:chat.retry', 'សុខា 王']) {
        for (const key of ['chat.viewProfileOf', 'chat.replyingTo', 'chat.noSuchKey'])
          expect(label(key, name)).toBe(i18n.global.t(key, { name }))
      }
    },
  )
})

describe('menu gestures', () => {
  it('a click opens the menu on touch screens only', async () => {
    setPointer('fine')
    const mouse = bubble({})
    await mouse.get('.row').trigger('click', { clientX: 5, clientY: 6 })
    expect(mouse.emitted('show-menu')).toBeUndefined()
    setPointer('coarse')
    const touch = bubble({})
    await touch.get('.row').trigger('click', { clientX: 5, clientY: 6, detail: 1 })
    expect(touch.emitted('show-menu')?.[0]?.[0]).toMatchObject({ point: { x: 5, y: 6 }, selection: null })
  })

  it('a right click sends the selection within this message, without code headers', async () => {
    setPointer('fine')
    const b = bubble({ content: 'before\n```js\nlet a = 1\n```\nafter' })
    const text = b.get('.text').element
    const range = document.createRange()
    range.selectNodeContents(text)
    document.getSelection()!.removeAllRanges()
    document.getSelection()!.addRange(range)
    const event = await b.get('.row').trigger('contextmenu', { clientX: 1, clientY: 2, detail: 1 })
    expect(event).toBeUndefined()
    const request = b.emitted<[{ selection: string | null; point: unknown }]>('show-menu')![0]![0]
    expect(request.point).toEqual({ x: 1, y: 2 })
    expect(request.selection).toContain('before')
    expect(request.selection).toContain('let a = 1')
    expect(request.selection).not.toContain('JavaScript')
    expect(request.selection).toBe(request.selection!.trim())
  })

  it('a selection reaching into another message sends none', async () => {
    setPointer('fine')
    const one = bubble({ content: 'first message' })
    const two = bubble({ content: 'second message' })
    const range = document.createRange()
    range.setStart(one.get('.text').element.firstChild!, 0)
    range.setEnd(two.get('.text').element, 1)
    document.getSelection()!.addRange(range)
    await one.get('.row').trigger('contextmenu', { clientX: 1, clientY: 2, detail: 1 })
    expect(one.emitted<[{ selection: string | null }]>('show-menu')![0]![0].selection).toBeNull()
  })

  it('a 500 ms press on a picture opens the menu and not the viewer', async () => {
    setPointer('coarse')
    vi.useFakeTimers()
    const b = bubble({ content: '', file_url: 'https://m/p.jpg', file_mime_type: 'image/jpeg' })
    const media = b.get('.media')
    await media.trigger('pointerdown', { clientX: 30, clientY: 40 })
    vi.advanceTimersByTime(499)
    expect(b.emitted('show-menu')).toBeUndefined()
    vi.advanceTimersByTime(1)
    expect(b.emitted('show-menu')?.[0]?.[0]).toMatchObject({ point: { x: 30, y: 40 } })
    await media.trigger('pointerup')
    await b.get('.image').trigger('click')
    expect(b.emitted('show-image')).toBeUndefined()
    await b.get('.image').trigger('click')
    expect(b.emitted('show-image')).toEqual([['https://m/p.jpg']])
  })

  it('moving more than 10 px cancels the press', async () => {
    setPointer('coarse')
    vi.useFakeTimers()
    const b = bubble({ content: '', file_url: 'https://m/p.jpg', file_mime_type: 'image/jpeg' })
    await b.get('.media').trigger('pointerdown', { clientX: 30, clientY: 40 })
    await b.get('.media').trigger('pointermove', { clientX: 30, clientY: 51 })
    vi.advanceTimersByTime(600)
    expect(b.emitted('show-menu')).toBeUndefined()
  })
})

describe('translation', () => {
  it('mounts the offer only while it shows, and reports each change of size to the list', async () => {
    setPointer('fine')
    const b = bubble({ content: 'ថ្ងៃនេះយើងនឹងជួបគ្នា' })
    expect(b.find('.translation').exists()).toBe(false)
    const chat = useChatStore()
    const features = (translation: boolean) =>
      (chat.config = { ...chat.config, features: { ...chat.config.features, translation } })
    features(true)
    await flushPromises()
    expect(b.get('.translation').text()).toContain('Translate')
    expect(b.emitted('translation-resized')).toHaveLength(1)
    features(false)
    await flushPromises()
    expect(b.find('.translation').exists()).toBe(false)
    expect(b.emitted('translation-resized')).toHaveLength(2)
  })
})

describe('link preview card', () => {
  it.each<[string, Record<string, unknown>, string]>([
    ['ready without title or description', { status: 'ready', site_name: 'Example' }, 'Unable to load preview'],
    ['failed', { status: 'failed' }, 'Unable to load preview'],
    ['ready with a title', { status: 'ready', title: 'A page', site_name: 'Example' }, 'A page'],
  ])('%s', (_, preview, text) => {
    const card = mountMessage(LinkPreviewCard, { props: { url: 'example.com/x', preview } })
    expect(card.text()).toContain(text)
    expect(card.get('a').attributes('href')).toBe('https://example.com/x')
  })

  it('shows the picture and icon only when the service serves them', () => {
    const own = 'http://localhost:8080/pages/welcome.png'
    const card = mountMessage(LinkPreviewCard, {
      props: {
        url: 'example.com/x',
        preview: { status: 'ready', title: 'A page', image: own, favicon: 'https://tracker.example/icon.png' },
      },
    })
    expect(card.findAll('img').map((i) => i.attributes('src'))).toEqual([own])
  })

  it('never makes a live link of another scheme', () => {
    const card = mountMessage(LinkPreviewCard, {
      props: { url: 'javascript:alert(1)', preview: { status: 'ready', title: 'x' } },
    })
    expect(card.get('a').attributes('href')).toBeUndefined()
  })
})

describe('faces of people', () => {
  it('draws the readers of an own message as initials on their name colours', async () => {
    const MessageContextMenu = (await import('../MessageContextMenu.vue')).default
    mountMessage(MessageContextMenu, {
      attachTo: document.body,
      props: {
        visible: true,
        isMe: true,
        message: makeMessage({ sender_id: 'me', read_by: ['u2', 'gone'] }),
        members: [{ id: 'u2', display_name: 'Ana' }],
      },
    })
    await nextTick()
    const entry = [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((b) =>
      b.textContent!.includes('Read by'),
    )!
    entry.click()
    await nextTick()
    const rows = [...document.querySelectorAll<HTMLElement>('.person')].map((row) => {
      const face = row.querySelector<HTMLElement>('.initials')!
      return [face.textContent!.trim(), hex(face.style.background), hex(face.style.color), row.textContent!.trim()]
    })
    expect(rows).toEqual([
      ['A', '#fbbf24', readableInk('#fbbf24'), 'AAna'],
      ['U', getNameColor('Unknown'), readableInk(getNameColor('Unknown')), 'UUnknown'],
    ])
    document.body.innerHTML = ''
  })

  it('gives a reaction face the whole first character of the initials, also outside the basic plane', () => {
    const users = [{ id: 'e', name: '😀 smile', avatar_url: null }]
    const chip = bubble({ reactions: [{ emoji: '🎉', count: 1, reacted: false, users }] }).get('.chip')
    expect(chip.get('[data-initial]').attributes('data-initial')).toBe('😀')
  })
})
