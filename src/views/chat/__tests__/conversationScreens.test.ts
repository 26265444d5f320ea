// The conversation and thread screens mounted with the real stores over a small
// fake service: the menu they offer, the owner's delete, what the timeline's
// events do, what leaving the screen closes, and refusals told in words.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import MessageContextMenu from '@/components/message/MessageContextMenu.vue'
import MessageList from '@/components/message/MessageList.vue'
import DirectDetailsPanel from '@/components/details/DirectDetailsPanel.vue'
import ChannelDetailsPanel from '@/components/details/ChannelDetailsPanel.vue'
import ConversationDetails from '@/components/details/ConversationDetails.vue'
import AttachmentFlow from '@/components/chat/AttachmentFlow.vue'
import PinnedMessagesSheet from '@/components/message/PinnedMessagesSheet.vue'
import PinnedMessagesBar from '@/components/message/PinnedMessagesBar.vue'
import AlertDialog from '@/components/ui/AlertDialog.vue'
import { createAppI18n } from '@/locales'
import { useAuthStore } from '@/stores/auth'
import { useChannelsStore } from '@/stores/channels'
import { useChatStore } from '@/stores/chat'
import { useChatVoiceStore } from '@/stores/chatVoice'
import { useSnackbarStore } from '@/stores/snackbar'
import { useUnreadStore } from '@/stores/unread'
import { useWorkspacesStore } from '@/stores/workspaces'
import type { Message } from '@/types/message'
import { VOICE_PLAYBACK_KEY, type VoicePlayback } from '@/composables/voicePlayback'
import { setWideLayout } from '@/components/ui/__tests__/kit'
import {
  TEAM,
  ME,
  channel,
  direct,
  failure,
  setUpStores,
  tearDownStores,
  type FakeService,
} from '@/stores/__tests__/fixtures'
import ChatView from '../ChatView.vue'
import ThreadView from '../../thread/ThreadView.vue'

const files = vi.hoisted(() => ({ save: vi.fn(), install: vi.fn() }))
vi.mock('@/composables/fileActions', async (original) => ({
  ...(await original<typeof import('@/composables/fileActions')>()),
  useSaveToDevice: () => ({ save: files.save }),
  useApkInstall: () => ({ install: files.install }),
}))

const NOW = Date.parse('2026-03-02T10:00:00.000Z')
const C1 = '0b7e1c6a-2f0e-4a8e-9c51-3d2f6e7a8b90'
const D1 = '1b7e1c6a-2f0e-4a8e-9c51-3d2f6e7a8b91'

function msg(id: string, seq: number, fields: Partial<Message> = {}): Message {
  return {
    id,
    channel_id: C1,
    seq,
    sender_id: 'u2',
    sender_name: 'Lead',
    content: `message ${seq}`,
    created_at: new Date(NOW - 60_000).toISOString(),
    ...fields,
  } as Message
}

let svc: FakeService
let router: Router
let history: Record<string, Message[]>
let wrapper: VueWrapper | null = null

beforeEach(() => {
  svc = setUpStores()
  vi.setSystemTime(NOW)
  useAuthStore().token = 'tok'
  const workspaces = useWorkspacesStore()
  workspaces.list = [{ id: TEAM, name: 'Team', role: 'owner', unread: 0 }]
  history = {
    [C1]: [
      msg('m1', 1, { created_at: new Date(NOW - 600_000).toISOString() }),
      msg('m2', 2),
      msg('m3', 3, { sender_id: 'gone', sender_name: 'Sok', sender_is_active: false }),
    ],
    [D1]: [msg('d1', 1, { channel_id: D1, sender_id: 'u7' })],
  }
  svc
    .on('GET', `/teams/${TEAM}/channels`, () => ({ channels: [channel(C1, { name: 'general' })] }))
    .on('GET', `/teams/${TEAM}/dms`, () => ({ channels: [direct(D1, 'u7')] }))
    .on('GET', `/teams/${TEAM}/channels/${C1}/messages`, () => ({ messages: history[C1], has_more: false }))
    .on('GET', `/teams/${TEAM}/channels/${D1}/messages`, () => ({ messages: history[D1], has_more: false }))
    .on('GET', `/teams/${TEAM}/roster`, () => ({
      members: [{ id: 'u2', display_name: 'Lead', phone: '+855', role: 'member', is_active: true, avatar_url: null }],
    }))
  router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/:rest(.*)*', component: { render: () => null } }],
  })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  tearDownStores()
})

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await flushPromises()
    await vi.advanceTimersByTimeAsync(10)
  }
}

async function openChat(channelId = C1, stubs: Record<string, boolean> = {}) {
  const channels = useChannelsStore()
  await channels.loadChannels(TEAM)
  await channels.loadDirects(TEAM)
  channels.switchChannel(TEAM, channelId)
  wrapper = mount(ChatView, {
    props: { stacked: true, active: true, channelId },
    attachTo: document.body,
    global: { plugins: [router, createAppI18n('en')], stubs },
  })
  await settle()
  return wrapper
}

const list = (w: VueWrapper) => w.findComponent(MessageList)
const menu = (w: VueWrapper) => w.findComponent(MessageContextMenu)
const deletes = () => svc.writes().filter((w) => w.startsWith('DELETE'))
const snackbar = () => useSnackbarStore().message
const en = createAppI18n('en').global.t
/** The delete confirmation (the details panels have confirmations of their own). */
const confirmation = (w: VueWrapper) =>
  w.findAllComponents(AlertDialog).find((d) => d.props('title') === 'Delete message')!

async function openMenu(w: VueWrapper, id: string): Promise<void> {
  list(w).vm.$emit('show-menu', { id, point: { x: 10, y: 10 } })
  await settle()
}

describe('the conversation screen', () => {
  it.each([
    ['a sent message in a channel', C1, 'm2', true],
    ['a message still sending', C1, 'local-1-abc', false],
    ['a direct conversation', D1, 'd1', false],
  ])('offers a reply in a thread on %s: %s', async (_what, channelId, id, offered) => {
    const w = await openChat(channelId)
    if (id.startsWith('local-')) useChatStore().messages.push(msg(id, 9, { sender_id: ME, status: 'pending' }))
    await openMenu(w, id)
    expect(menu(w).exists()).toBe(true)
    // The menu is placed at the end of the page.
    expect(document.body.textContent!.includes('Reply in thread')).toBe(offered)
  })

  it('refuses to delete a message older than five minutes before asking, and sends nothing', async () => {
    const w = await openChat()
    await openMenu(w, 'm1')
    menu(w).vm.$emit('delete')
    await settle()
    expect(snackbar()).toContain('Messages can only be deleted within 5 minutes of sending.')
    expect(confirmation(w).props('modelValue')).toBe(false)
    expect(deletes()).toEqual([])
  })

  it('asks before deleting a fresh message, busy while the service answers, then removes it', async () => {
    let answer: (v: unknown) => void = () => undefined
    svc.on('DELETE', `/teams/${TEAM}/channels/${C1}/messages/m2`, () => new Promise((r) => (answer = r)))
    const w = await openChat()
    await openMenu(w, 'm2')
    menu(w).vm.$emit('delete')
    await settle()
    const dialog = confirmation(w)
    expect(dialog.props('modelValue')).toBe(true)
    expect(deletes()).toEqual([])
    dialog.vm.$emit('confirm')
    await settle()
    expect(dialog.props('loading')).toBe(true)
    answer(null)
    await settle()
    expect(deletes()).toEqual([`DELETE /teams/${TEAM}/channels/${C1}/messages/m2`])
    expect(dialog.props('modelValue')).toBe(false)
    expect(useChatStore().messages.map((m) => m.id)).not.toContain('m2')
  })

  it("a refused delete shows the service's words, not its body", async () => {
    svc.on('DELETE', `/teams/${TEAM}/channels/${C1}/messages/m2`, () => failure(403, 'Only the team owner can delete'))
    const w = await openChat()
    await openMenu(w, 'm2')
    menu(w).vm.$emit('delete')
    await settle()
    confirmation(w).vm.$emit('confirm')
    await settle()
    expect(snackbar()).toContain('Only the team owner can delete')
    expect(snackbar()).not.toContain('"code"')
  })

  it('hands file rows to saving and installing', async () => {
    const w = await openChat()
    const docx = { url: 'http://localhost:8080/media/a.docx', name: 'a.docx', mimeType: 'application/msword' }
    list(w).vm.$emit('save-file', docx)
    list(w).vm.$emit('install-file', { ...docx, name: 'app.apk' })
    expect(files.save).toHaveBeenCalledWith(docx)
    expect(files.install).toHaveBeenCalledWith(expect.objectContaining({ name: 'app.apk' }))
  })

  it.each([
    ['a team member opens their profile', 'u2', 'Lead'],
    ['someone who left opens as a stub', 'gone', 'This person is no longer on the team.'],
  ])('%s', async (_what, userId, shown) => {
    const w = await openChat()
    list(w).vm.$emit('open-member', userId)
    await settle()
    const panel = w.findComponent(DirectDetailsPanel)
    expect(panel.props('modelValue')).toBe(true)
    expect(document.body.textContent).toContain(shown)
  })

  it('says the profile is unavailable for someone it cannot find', async () => {
    const w = await openChat()
    list(w).vm.$emit('open-member', 'nobody')
    await settle()
    expect(w.findComponent(DirectDetailsPanel).props('modelValue')).toBe(false)
    expect(snackbar()).toContain("Couldn't load that profile.")
  })

  // The phone layout keeps the conversation mounted under its thread and after Back:
  // only `active` changes, and a locked recording must not run on into the thread.
  it('going off screen cancels a recording, stops the voice note and closes its dialogs', async () => {
    const w = await openChat()
    const voice = (w.vm.$ as unknown as { provides: Record<symbol, VoicePlayback> }).provides[
      VOICE_PLAYBACK_KEY as symbol
    ]!
    const stop = vi.spyOn(voice, 'stop')
    const recorder = useChatVoiceStore()
    recorder.state = 'locked'
    w.findComponent({ name: 'ChatHeader' }).vm.$emit('info')
    w.findComponent(PinnedMessagesSheet).vm.$emit('update:modelValue', true)
    await settle()
    expect(w.findComponent(ChannelDetailsPanel).props('modelValue')).toBe(true)
    await w.setProps({ active: false })
    await settle()
    expect(recorder.state).toBe('idle')
    expect(stop).toHaveBeenCalled()
    expect(w.findComponent(ChannelDetailsPanel).props('modelValue')).toBe(false)
    expect(w.findComponent(PinnedMessagesSheet).props('modelValue')).toBe(false)
  })

  it('a room the kept list holds opens at once, without waiting for the fresh list (a reload, a link)', async () => {
    const C2 = '2b7e1c6a-2f0e-4a8e-9c51-3d2f6e7a8b92'
    svc
      .on('GET', `/teams/${TEAM}/channels`, () => new Promise(() => undefined))
      .on('GET', `/teams/${TEAM}/channels/${C2}/messages`, () => ({ messages: [], has_more: false }))
    const channels = useChannelsStore()
    channels.channels = [channel(C1, { name: 'general' }), channel(C2, { name: 'design' })]
    channels.switchChannel(TEAM, C1)
    wrapper = mount(ChatView, {
      props: { stacked: true, active: true, channelId: C2 },
      attachTo: document.body,
      global: { plugins: [router, createAppI18n('en')] },
    })
    await settle()
    expect(channels.ready).toBe(false)
    expect(channels.activeChannelId).toBe(C2)
    expect(wrapper.find('.chat-header').text()).toContain('design')
  })

  it('a channel switch closes the details and pinned sheet of the channel left', async () => {
    const w = await openChat()
    w.findComponent({ name: 'ChatHeader' }).vm.$emit('info')
    w.findComponent(PinnedMessagesSheet).vm.$emit('update:modelValue', true)
    await settle()
    useChannelsStore().switchChannel(TEAM, D1)
    await settle()
    expect(w.findComponent(ChannelDetailsPanel).props('modelValue')).toBe(false)
    expect(w.findComponent(DirectDetailsPanel).props('modelValue')).toBe(false)
    expect(w.findComponent(PinnedMessagesSheet).props('modelValue')).toBe(false)
  })

  it.each([
    ['the channel details', (w: VueWrapper) => w.findComponent({ name: 'ChatHeader' }).vm.$emit('info')],
    ["a person's details", (w: VueWrapper) => list(w).vm.$emit('open-member', 'u2')],
  ])('files dropped with %s open are not attached behind the panel', async (_what, openPanel) => {
    const w = await openChat()
    const pending = () =>
      (w.findComponent(AttachmentFlow).props('composer') as { pendingFiles: { value: File[] } }).pendingFiles.value
        .length
    const drop = async () => {
      const e = new Event('drop', { bubbles: true, cancelable: true })
      const file = new File(['x'], 'notes.txt', { type: 'text/plain' })
      const item = { kind: 'file', getAsFile: () => file, webkitGetAsEntry: () => null }
      Object.defineProperty(e, 'dataTransfer', { value: { types: ['Files'], items: [item], files: [file] } })
      w.get('.chat-view').element.dispatchEvent(e)
      await settle()
    }
    openPanel(w)
    await settle()
    await drop()
    expect(pending()).toBe(0)
    w.findComponent(ConversationDetails).vm.$emit('update:modelValue', false)
    w.findComponent(ConversationDetails).vm.$emit('update:person', null)
    await settle()
    await drop()
    expect(pending()).toBe(1)
  })

  it('a conversation on screen is marked read when its hidden window comes back to the front', async () => {
    await openChat()
    const unread = useUnreadStore()
    let hidden = false
    vi.spyOn(document, 'hidden', 'get').mockImplementation(() => hidden)
    const show = async (visible: boolean) => {
      hidden = !visible
      document.dispatchEvent(new Event('visibilitychange'))
      await settle()
    }
    await show(false)
    useChatStore().handleFrame({ type: 'new_message', payload: { ...msg('m4', 4), content: 'while away' } })
    await settle()
    expect(unread.countFor(C1)).toBe(1)
    // Back in front with recent input: attention as input sees it never lapsed.
    await show(true)
    expect(unread.countFor(C1)).toBe(0)
  })

  it('jump to bottom lands on the real bottom when the last picture grows the list on the way', async () => {
    // happy-dom lays nothing out: a scroller 400 px high over content whose real
    // height is only known once the picture row is measured.
    let contentHeight = 3000
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(400)
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(600)
    vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(() => contentHeight)
    history[C1]!.push(
      msg('p1', 4, { file_url: 'http://localhost:8080/media/p.png', file_mime_type: 'image/png', content: '' }),
    )
    const w = await openChat()
    await vi.advanceTimersByTimeAsync(6000)
    const scroller = w.get('.scroller').element as HTMLElement
    scroller.dispatchEvent(new WheelEvent('wheel', { deltaY: -40 }))
    scroller.scrollTop = 500
    scroller.dispatchEvent(new Event('scroll'))
    await settle()
    await w.get('button[aria-label="Scroll to latest messages"]').trigger('click')
    contentHeight = 3400
    await vi.advanceTimersByTimeAsync(1000)
    expect(scroller.scrollTop).toBeGreaterThanOrEqual(contentHeight - 400)
  })

  it('stacks the call banner, then the pinned bar, then the audio bar above the timeline', async () => {
    const bars = { ChannelCallBanner: true, PinnedMessagesBar: true, AudioPlayerBar: true }
    const w = await openChat(C1, bars)
    const order = [...w.get('.top').element.children].map((el) => el.tagName.toLowerCase())
    expect(order.filter((tag) => tag.endsWith('-stub'))).toEqual([
      'channel-call-banner-stub',
      'pinned-messages-bar-stub',
      'audio-player-bar-stub',
    ])
  })

  it.each([
    ['closes the pane', true],
    ['goes home', false],
  ])('deleting the only channel from its details %s when the details close', async (_what, stacked) => {
    svc.on('DELETE', `/teams/${TEAM}/channels/${C1}`, () => ({}))
    const w = await openChat()
    if (!stacked) await w.setProps({ stacked: false })
    await router.push(`/chats/${C1}`)
    w.findComponent({ name: 'ChatHeader' }).vm.$emit('info')
    await settle()
    await useChannelsStore().deleteChannel(TEAM, C1)
    expect(useChannelsStore().activeChannelId).toBe('')
    w.findComponent(ChannelDetailsPanel).vm.$emit('update:modelValue', false)
    await settle()
    expect(w.emitted('close')?.length ?? 0).toBe(stacked ? 1 : 0)
    expect(router.currentRoute.value.path).toBe(stacked ? `/chats/${C1}` : '/home')
  })

  it('closing the details of a channel still open stays on it', async () => {
    const w = await openChat()
    await router.push(`/chats/${C1}`)
    w.findComponent({ name: 'ChatHeader' }).vm.$emit('info')
    await settle()
    w.findComponent(ChannelDetailsPanel).vm.$emit('update:modelValue', false)
    await settle()
    expect(w.emitted('close')).toBeUndefined()
    expect(router.currentRoute.value.path).toBe(`/chats/${C1}`)
  })

  it('a draft conversation that cannot be created keeps the text and says why', async () => {
    svc.on('POST', `/teams/${TEAM}/dms`, () => failure(403, 'That person cannot be messaged'))
    const w = await openChat()
    useChannelsStore().draftPeer = { id: 'u9', display_name: 'Peer', avatar_url: null }
    await nextTick()
    const input = w.findComponent({ name: 'ChatInput' })
    input.vm.$emit('update:modelValue', '')
    input.vm.$emit('send', { content: 'hello there', mentions: [] })
    await settle()
    expect(input.props('modelValue')).toBe('hello there')
    expect(snackbar()).toContain('That person cannot be messaged')
  })
})

describe('the thread screen', () => {
  async function openThread(stubs: Record<string, boolean> = {}) {
    history[C1]!.push(msg('r1', 4, { thread_root_id: 'm2', created_at: new Date(NOW - 30_000).toISOString() }))
    svc.on('GET', `/teams/${TEAM}/channels/${C1}/messages/m2/thread`, () => ({
      root: history[C1]![1],
      replies: [history[C1]![3]],
      has_more: false,
    }))
    const channels = useChannelsStore()
    await channels.loadChannels(TEAM)
    channels.switchChannel(TEAM, C1)
    await useChatStore().loadHistory(C1)
    wrapper = mount(ThreadView, {
      props: { stacked: true, rootId: 'm2', channelId: C1 },
      attachTo: document.body,
      global: { plugins: [router, createAppI18n('en')], stubs },
    })
    await settle()
    return wrapper
  }

  it('wires the timeline: files, people, cards and jumps reach their handlers', async () => {
    const w = await openThread()
    const replies = list(w)
    expect(replies.exists()).toBe(true)
    const file = { url: 'http://localhost:8080/media/a.zip', name: 'a.zip', mimeType: 'application/zip' }
    replies.vm.$emit('save-file', file)
    expect(files.save).toHaveBeenCalledWith(file)
    replies.vm.$emit('open-member', 'u2')
    await settle()
    expect(w.findComponent(DirectDetailsPanel).props('modelValue')).toBe(true)
    replies.vm.$emit('open-card', { kind: 'card', card_id: 'k1', start_offset: 0, length: 3 })
    await settle()
    expect(snackbar()).toBe(en('chat.cardNoAccess'))
  })

  it('puts the audio bar under the root card, over the replies', async () => {
    const w = await openThread({ AudioPlayerBar: true, ThreadRootCard: true })
    const root = w.get('thread-root-card-stub').element.parentElement!
    const bar = w.get('audio-player-bar-stub').element
    expect(root.compareDocumentPosition(bar) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy()
    expect(bar.compareDocumentPosition(list(w).element) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy()
  })

  it('refuses an old delete at once and asks for a fresh one', async () => {
    const w = await openThread()
    await openMenu(w, 'r1')
    menu(w).vm.$emit('delete')
    await settle()
    expect(confirmation(w).props('modelValue')).toBe(true)
    confirmation(w).vm.$emit('update:modelValue', false)
    vi.setSystemTime(NOW + 600_000)
    await openMenu(w, 'r1')
    menu(w).vm.$emit('delete')
    await settle()
    expect(confirmation(w).props('modelValue')).toBe(false)
    expect(snackbar()).toContain('Messages can only be deleted within 5 minutes of sending.')
  })

  it('the tap that closes the keyboard opens no menu; a tap after 400 ms does', async () => {
    const w = await openThread()
    const field = w.findComponent({ name: 'ChatInput' }).find('textarea').element
    field.focus()
    list(w).element.dispatchEvent(new PointerEvent('pointerdown', { button: 0, bubbles: true }))
    expect(document.activeElement).not.toBe(field)
    for (const open of [
      () => list(w).vm.$emit('show-menu', { id: 'r1', point: { x: 10, y: 10 } }),
      () => list(w).vm.$emit('show-reaction-users', { id: 'r1', point: { x: 10, y: 10 } }),
    ]) {
      open()
      await flushPromises()
      expect(menu(w).exists()).toBe(false)
    }
    await vi.advanceTimersByTimeAsync(400)
    await openMenu(w, 'r1')
    expect(menu(w).exists()).toBe(true)
  })
})

describe('what the conversation screen tells a screen reader', () => {
  /** The texts the list's polite region was filled with, in order, from now on. */
  function listen(w: VueWrapper) {
    const region = list(w).get('[aria-live="polite"]').element
    const values: string[] = []
    const note = (records: MutationRecord[]) => {
      for (const r of records)
        if (r.type === 'characterData') values.push(r.oldValue ?? '')
        else for (const node of r.removedNodes) values.push(node.textContent ?? '')
    }
    const observer = new MutationObserver(note)
    observer.observe(region, { subtree: true, childList: true, characterData: true, characterDataOldValue: true })
    return {
      region,
      said() {
        note(observer.takeRecords())
        return [...values, region.textContent ?? ''].map((v) => v.trim()).filter(Boolean)
      },
    }
  }
  const arrive = (id: string, fields: Partial<Message> = {}) =>
    useChatStore().messages.push(msg(id, 10, { created_at: new Date(Date.now()).toISOString(), ...fields }))

  it('reads a new message from someone else once, in the words of its bubble, then empties the region', async () => {
    const w = await openChat()
    const heard = listen(w)
    expect(heard.said()).toEqual([]) // opening says nothing
    arrive('n1', { content: 'look:\n```md\n**bold** and _soft_\n```' })
    await settle()
    expect(heard.said()).toHaveLength(1)
    expect(heard.said()[0]).toContain('Lead, look:')
    expect(heard.said()[0]).toContain('bold and soft')
    expect(heard.said()[0]).not.toMatch(/[*_`]/)
    arrive('own', { sender_id: ME, content: 'mine' })
    await vi.advanceTimersByTimeAsync(5000)
    expect(heard.region.textContent).toBe('')
    expect(heard.said()).toHaveLength(1)
  })

  it('reads two identical messages in a row twice', async () => {
    const w = await openChat()
    const heard = listen(w)
    arrive('n1', { content: 'ok' })
    await settle()
    arrive('n2', { content: 'ok' })
    await settle()
    const said = heard.said()
    expect(said).toHaveLength(2)
    expect(said[0]).toBe(said[1])
  })

  it('a conversation switch empties the region and does not read the opened conversation', async () => {
    const w = await openChat()
    const heard = listen(w)
    arrive('n1', { content: 'secret of general' })
    await settle()
    expect(heard.region.textContent).toContain('secret of general')
    useChannelsStore().switchChannel(TEAM, D1)
    await settle()
    expect(heard.region.textContent).toBe('')
    expect(heard.said()).toHaveLength(1)
  })

  it('a conversation covered by its thread on the phone reads nothing until it is shown again', async () => {
    const w = await openChat()
    const heard = listen(w)
    await w.setProps({ active: false })
    arrive('n1', { content: 'while covered' })
    await settle()
    expect(heard.said()).toEqual([])
    await w.setProps({ active: true })
    await settle()
    arrive('n2', { content: 'shown again' })
    await settle()
    expect(heard.said()).toEqual([expect.stringContaining('shown again')])
  })
})

describe('the message list by keyboard', () => {
  it('Home and End go to the oldest loaded and the newest message, wherever the view is', async () => {
    history[C1] = Array.from({ length: 80 }, (_, i) => msg(`a${i}`, i + 1))
    // A scroller 400 px high over a much longer list of rows 60 px high.
    const box = { clientHeight: 400, clientWidth: 600, scrollHeight: 8000, offsetHeight: 60 }
    for (const [name, value] of Object.entries(box))
      vi.spyOn(HTMLElement.prototype, name as 'clientHeight', 'get').mockReturnValue(value)
    const w = await openChat()
    const scroller = list(w).get('.scroller').element as HTMLElement
    scroller.dispatchEvent(new WheelEvent('wheel', { deltaY: -40 }))
    scroller.scrollTop = 0
    scroller.dispatchEvent(new Event('scroll'))
    await settle()
    const shown = () =>
      [...scroller.querySelectorAll<HTMLElement>('[data-message-item]')].map((e) => e.dataset.messageItem)
    expect(shown()).not.toContain('a79')
    const press = async (key: string) => {
      ;(document.activeElement as HTMLElement).dispatchEvent(
        new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }),
      )
      // The list scrolls there, draws the rows and then moves the focus, over some frames.
      await vi.advanceTimersByTimeAsync(1000)
      await settle()
      return (document.activeElement as HTMLElement).dataset.messageItem
    }
    scroller.querySelector<HTMLElement>('[data-message-item]')!.focus()
    expect(await press('End')).toBe('a79')
    expect(await press('ArrowUp')).toBe('a78')
    expect(await press('Home')).toBe('a0')
    expect(await press('End')).toBe('a79')
  })
})

type Panel = InstanceType<typeof ChannelDetailsPanel>

describe('panels, people and pins of the conversation screen', () => {
  const Lina = { id: 'u5', display_name: 'Lina', phone: '+856', role: 'admin', is_active: true, avatar_url: null }
  beforeEach(() => {
    // Lina is on the team but not a member of the channel.
    svc.on('GET', `/teams/${TEAM}/roster`, () => ({
      members: [
        { id: 'u2', display_name: 'Lead', phone: '+855', role: 'member', is_active: true, avatar_url: null },
        Lina,
      ],
    }))
    svc.on('GET', `/teams/${TEAM}/channels/${C1}/members`, () => ({
      members: [{ user_id: 'u2', display_name: 'Lead', phone: '+855', avatar_url: null, role: 'member' }],
    }))
  })
  const header = (w: VueWrapper) => w.findComponent({ name: 'ChatHeader' })
  const composer = (w: VueWrapper) => w.findComponent({ name: 'ChatInput' }).find('textarea').element

  it('a jump to a pinned message still being looked for ends when nothing is pinned any more', async () => {
    let answer: (v: unknown) => void = () => undefined
    svc
      .on('GET', `/teams/${TEAM}/channels/${C1}/pins`, () => ({ messages: [msg('p9', 1, { pinned_at: 'x' })] }))
      .on('GET', `/teams/${TEAM}/channels/${C1}/messages/p9/context`, () => new Promise((r) => (answer = r)))
    const w = await openChat()
    const bar = w.findComponent(PinnedMessagesBar)
    bar.vm.$emit('jump', 'p9')
    await settle()
    expect(bar.props('revealing')).toBe(true)
    useChatStore().applyPinned(C1, [])
    await settle()
    expect(w.findComponent(PinnedMessagesBar).props('revealing')).toBe(false)
    answer(failure(404))
    await settle()
    expect(snackbar()).toBeFalsy()
  })

  it.each([
    ['the channel details', (w: VueWrapper) => w.findComponent(ChannelDetailsPanel) as unknown as VueWrapper<Panel>],
    ['a person', (w: VueWrapper) => w.findComponent(DirectDetailsPanel) as unknown as VueWrapper<Panel>],
  ])('in the wide layout the composer has the focus again once %s close', async (what, panel) => {
    setWideLayout(true)
    const w = await openChat()
    if (what === 'a person') list(w).vm.$emit('open-member', 'u2')
    else header(w).vm.$emit('info')
    await settle()
    expect(panel(w).props('modelValue')).toBe(true)
    ;(document.activeElement as HTMLElement | null)?.blur()
    panel(w).vm.$emit('update:modelValue', false)
    await settle()
    expect(document.activeElement).toBe(composer(w))
  })

  it.each([
    ['wide layout, the channel details closed first', true, false],
    ['narrow layout, above the channel details', false, true],
  ])('a person chosen in the channel members opens from the roster (%s)', async (_layout, wide, stays) => {
    setWideLayout(wide)
    const w = await openChat()
    header(w).vm.$emit('info')
    await settle()
    w.findComponent(ChannelDetailsPanel).vm.$emit('open-member', 'u5')
    await settle()
    const person = w.findComponent(DirectDetailsPanel)
    expect(person.props('modelValue')).toBe(true)
    expect(person.props('peer')).toMatchObject({ id: 'u5', display_name: 'Lina', phone: '+856' })
    expect(w.findComponent(ChannelDetailsPanel).props('modelValue')).toBe(stays)
  })

  it('names the readers of an own message from the roster, also one who is not in the channel', async () => {
    history[C1]!.push(msg('mine', 4, { sender_id: ME, read_by: ['u2', 'u5', 'u404'] }))
    const w = await openChat()
    await openMenu(w, 'mine')
    const readBy = [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((b) =>
      b.textContent?.includes('Read by'),
    )!
    readBy.click()
    await settle()
    const text = document.body.textContent!
    expect(text).toContain('Lead')
    expect(text).toContain('Lina')
    expect(text).toContain('Unknown')
  })

  it.each([
    ['the peer of a direct conversation the roster does not list', D1, () => undefined, 'Member'],
    ['a team admin opened from the timeline', C1, (w: VueWrapper) => list(w).vm.$emit('open-member', 'u5'), 'Admin'],
  ])('the person details show a role badge for %s', async (_who, channelId, open, badge) => {
    const w = await openChat(channelId)
    if (channelId === D1) header(w).vm.$emit('info')
    else open(w)
    await settle()
    const panel = w.findComponent(DirectDetailsPanel)
    expect(panel.props('modelValue')).toBe(true)
    expect(document.querySelector('.role-badge')?.textContent).toBe(badge)
  })
})
