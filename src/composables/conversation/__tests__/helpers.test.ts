import { enableAutoUnmount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { mountKit, setWideLayout } from '@/components/ui/__tests__/kit'
import { useSnackbarStore } from '@/stores/snackbar'
import type { Message } from '@/types/message'
import { useContextMenuState } from '../contextMenuState'
import { useKeyboardDismissOnTap, useKeyboardScrollFollow } from '../keyboard'
import { buildGallery, neighbourRequests } from '../mediaPreview'
import { useMessageJump, type JumpList } from '../messageJump'
import { findRemovedSender } from '../removedSender'

const chat = vi.hoisted(() => ({
  findMessage: vi.fn(),
  revealMessage: vi.fn(),
}))
vi.mock('@/stores/chat', () => ({ useChatStore: () => chat }))

enableAutoUnmount(afterEach)

const msg = (id: string, fields: Partial<Message> = {}): Message =>
  ({ id, channel_id: 'c1', sender_id: 'bo', created_at: '', content: '', ...fields }) as Message

const openReply = vi.fn()

function mountJump(list: JumpList) {
  let api!: ReturnType<typeof useMessageJump>
  mountKit(
    defineComponent(() => {
      api = useMessageJump(
        () => 'c1',
        () => list,
        'chat.messageUnavailable',
        openReply,
      )
      return () => h('div')
    }),
  )
  return api
}

beforeEach(() => {
  chat.findMessage.mockReset()
  chat.revealMessage.mockReset()
  openReply.mockReset()
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})

describe('useMessageJump', () => {
  it('scrolls to a loaded message once the list has drawn it, within three renders', async () => {
    chat.findMessage.mockReturnValue(msg('m1'))
    const scrollToMessage = vi.fn().mockReturnValueOnce(false).mockReturnValueOnce(false).mockReturnValue(true)
    await mountJump({ scrollToMessage }).jumpTo('m1')
    expect(scrollToMessage).toHaveBeenCalledTimes(3)
    expect(console.warn).not.toHaveBeenCalled()
  })

  it('gives up after three renders with a log line', async () => {
    chat.findMessage.mockReturnValue(msg('m1'))
    const scrollToMessage = vi.fn().mockReturnValue(false)
    await mountJump({ scrollToMessage }).jumpTo('m1')
    expect(scrollToMessage).toHaveBeenCalledTimes(4)
    expect(console.warn).toHaveBeenCalledWith('[chat] jumped to a message the list never rendered')
  })

  it.each([
    ['exhausted', 'chat.messageUnavailable'],
    ['offline', 'errors.offline'],
    ['error', 'chat.historyLoadFailed'],
    ['cancelled', ''],
  ])('an unloaded message the store answers "%s" shows "%s"', async (result, shown) => {
    chat.findMessage.mockReturnValue(undefined)
    chat.revealMessage.mockResolvedValue(result)
    const jump = mountJump({ scrollToMessage: () => true })
    const done = jump.jumpTo('old')
    expect(jump.revealing.value).toBe(true)
    await done
    expect(jump.revealing.value).toBe(false)
    expect(useSnackbarStore().message).toBe(shown)
  })

  it('a thread reply opens its thread on the reply, whether the store holds it or the service names its root', async () => {
    const scrollToMessage = vi.fn().mockReturnValue(false)
    chat.findMessage.mockReturnValue(msg('r1', { thread_root_id: 'root1', channel_id: 'c2' }))
    await mountJump({ scrollToMessage }).jumpTo('r1')
    expect(openReply).toHaveBeenLastCalledWith('root1', 'r1', 'c2')

    chat.findMessage.mockReturnValue(undefined)
    chat.revealMessage.mockResolvedValue({ threadRootId: 'root2' })
    const jump = mountJump({ scrollToMessage })
    await jump.jumpTo('r2')
    expect(openReply).toHaveBeenLastCalledWith('root2', 'r2', 'c1')
    expect(scrollToMessage).not.toHaveBeenCalled()
    expect(useSnackbarStore().visible).toBe(false)
    expect(jump.revealing.value).toBe(false)

    chat.revealMessage.mockResolvedValue({ threadRootId: '../x' })
    await jump.jumpTo('r3')
    expect(openReply).toHaveBeenCalledTimes(2)
    expect(useSnackbarStore().message).toBe('chat.messageUnavailable')
  })

  it('a second jump cancels the first, which then shows nothing', async () => {
    chat.findMessage.mockReturnValue(undefined)
    let answerFirst!: (r: string) => void
    chat.revealMessage
      .mockImplementationOnce((_id: string, { signal }: { signal: AbortSignal }) => {
        expect(signal.aborted).toBe(false)
        return new Promise((r) => (answerFirst = r))
      })
      .mockResolvedValueOnce('found')
    const scrollToMessage = vi.fn().mockReturnValue(true)
    const jump = mountJump({ scrollToMessage })
    const first = jump.jumpTo('a')
    await jump.jumpTo('b')
    answerFirst('exhausted')
    await first
    expect(scrollToMessage).toHaveBeenCalledWith('b')
    expect(scrollToMessage).not.toHaveBeenCalledWith('a')
    expect(useSnackbarStore().visible).toBe(false)
    expect(jump.revealing.value).toBe(false)
  })
})

describe('useKeyboardDismissOnTap', () => {
  it.each<[string, string, number, boolean]>([
    ['a tap on the list while typing closes the keyboard and guards menus', 'list', 0, true],
    ['a tap 400 ms later opens menus again', 'list', 400, false],
    ['a tap on the send button keeps the keyboard', 'send', 0, false],
    ['a tap in the text area keeps it', 'field', 0, false],
  ])('%s', (_, where, later, dismissing) => {
    document.body.innerHTML =
      '<div id="list"></div><div id="composer"><textarea id="field"></textarea><button id="send" class="send"></button></div>'
    const field = document.getElementById('field') as HTMLTextAreaElement
    field.focus()
    let now = 1000
    const guard = useKeyboardDismissOnTap(
      () => document.getElementById('composer'),
      () => now,
    )
    const e = new MouseEvent('pointerdown', { button: 0 })
    Object.defineProperty(e, 'target', { value: document.getElementById(where) })
    guard.onContainerPointerDown(e as PointerEvent)
    now += later
    expect(guard.isDismissing()).toBe(dismissing)
    expect(document.activeElement === field).toBe(where !== 'list')
  })
})

describe('useKeyboardScrollFollow', () => {
  it.each<[string, { change: number; near?: boolean; wide?: boolean }, boolean]>([
    ['a viewport change of 149 px leaves the list where it is', { change: 149 }, false],
    ['one of 150 px keeps it at the bottom', { change: 150 }, true],
    ['the keyboard closing (growing by 150 px) keeps it there too', { change: -150 }, true],
    ['a list read further up stays where the reader is', { change: 300, near: false }, false],
    ['the wide layout outside the mobile runtime ignores resizes', { change: 300, wide: true }, false],
  ])('%s', (_, { change, near = true, wide = false }, stuck) => {
    setWideLayout(wide)
    Object.defineProperty(window, 'innerHeight', { value: 800, configurable: true })
    const list = { isNearBottom: () => near, stickToBottom: vi.fn() }
    const follow = useKeyboardScrollFollow(() => list)
    follow.start()
    Object.defineProperty(window, 'innerHeight', { value: 800 - change, configurable: true })
    window.dispatchEvent(new Event('resize'))
    follow.stop()
    expect(list.stickToBottom).toHaveBeenCalledTimes(stuck ? 1 : 0)
  })
})

describe('useContextMenuState', () => {
  it('opens, reopens at a new anchor after a render, and closes to a clean state', async () => {
    const messages = [msg('a'), msg('b')]
    const menu = useContextMenuState((id) => messages.find((m) => m.id === id))
    menu.openContextMenu({ messageId: 'a', selection: 'hi' })
    expect(menu.contextMessage.value?.id).toBe('a')
    menu.openReactionUsers({ messageId: 'b' })
    expect(menu.contextMenu.value.visible).toBe(false)
    await nextTick()
    expect(menu.contextMenu.value).toMatchObject({ visible: true, messageId: 'b', view: 'reactions', selection: '' })
    menu.closeContextMenu()
    expect(menu.contextMenu.value).toMatchObject({ visible: false, messageId: '', view: 'menu', anchor: null })
  })
})

describe('media gallery', () => {
  const album = (id: string, urls: string[], fields: Partial<Message> = {}) =>
    msg(id, {
      attachments: urls.map((url, i) => ({
        id: `${id}${i}`,
        position: i,
        url,
        name: url,
        size: 1,
        mime_type: url.endsWith('.mp4') ? 'video/mp4' : url.endsWith('.pdf') ? 'application/pdf' : 'image/png',
        thumbnail_url: `${url}.thumb`,
      })),
      ...fields,
    })

  it('lists pictures and videos in order and fetches two neighbours on each side, skipping pending ones', () => {
    const items = buildGallery([
      album('m1', ['a.png', 'doc.pdf', 'b.mp4']),
      album('local-1-x', ['c.png']),
      album('m3', ['d.png', 'e.png']),
    ])
    expect(items.map((i) => i.url)).toEqual(['a.png', 'b.mp4', 'c.png', 'd.png', 'e.png'])
    expect(neighbourRequests(items, 2)).toEqual([
      { url: 'b.mp4.thumb', kind: 'thumbnail', mimeType: 'image/jpeg', priority: 'high' },
      { url: 'd.png', kind: 'image', mimeType: 'image/png', name: 'd.png', size: 1, priority: 'high' },
      { url: 'a.png', kind: 'image', mimeType: 'image/png', name: 'a.png', size: 1, priority: 'low' },
      { url: 'e.png', kind: 'image', mimeType: 'image/png', name: 'e.png', size: 1, priority: 'low' },
    ])
  })
})

describe('findRemovedSender', () => {
  it.each([
    [
      'a removed sender',
      'gone',
      { id: 'gone', display_name: 'Dara', phone: '', role: 'member', is_active: false, avatar_url: null },
    ],
    ['an active sender', 'bo', null],
    ['nobody', 'x', null],
  ])('%s', (_, id, expected) => {
    const messages = [msg('1'), msg('2', { sender_id: 'gone', sender_name: 'Dara', sender_is_active: false })]
    expect(findRemovedSender(id, messages)).toEqual(expected)
  })
})
