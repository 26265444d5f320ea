import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { useChatStore } from '@/stores/chat'
import { useChatVoiceStore } from '@/stores/chatVoice'
import type { MentionCandidate } from '@/utils/text/completion'
import { mountMessage } from '../../message/__tests__/mountMessage'
import ChatInput from '../ChatInput.vue'

const PEOPLE: MentionCandidate[] = [
  { kind: 'user', user_id: 'dara', label: 'Dara Sok', hint: '+855 12 000 001' },
  { kind: 'user', user_id: 'sokha', label: 'Sokha Chan', hint: '+855 12 000 002' },
]

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

/** A composer whose text is bound as a screen binds it. */
function mountComposer(props: Record<string, unknown> = {}) {
  const w = mountMessage(ChatInput, {
    props: {
      modelValue: '',
      mentionCandidates: PEOPLE,
      'onUpdate:modelValue': (v: string) => void w.setProps({ modelValue: v }),
      ...props,
    },
  })
  wrapper = w
  return w
}

function area(w: VueWrapper): HTMLTextAreaElement {
  return w.find('textarea').element as HTMLTextAreaElement
}

/** Types `text` as the whole value, caret at the end (or at `caret`). */
async function type(w: VueWrapper, text: string, caret = text.length): Promise<void> {
  const el = area(w)
  el.value = text
  el.setSelectionRange(caret, caret)
  el.dispatchEvent(new Event('input', { bubbles: true }))
  await flushPromises()
  await nextTick()
}

async function press(w: VueWrapper, key: string, init: KeyboardEventInit = {}): Promise<KeyboardEvent> {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init })
  area(w).dispatchEvent(e)
  await flushPromises()
  await nextTick()
  return e
}

function sent(w: VueWrapper) {
  return (w.emitted('send') ?? []).map((args) => args[0])
}

function mentionList(): HTMLElement | null {
  return document.body.querySelector('[role="listbox"][aria-label="Mention suggestions"]')
}

describe('ChatInput keys', () => {
  it.each<[string, string, KeyboardEventInit, boolean]>([
    ['Enter sends', 'hello', {}, true],
    ['Shift+Enter breaks the line', 'hello', { shiftKey: true }, false],
    ['Enter during an input method composition sends nothing', 'hello', { isComposing: true }, false],
    ['blank text does not send', '  \n ', {}, false],
  ])('%s', async (_name, text, init, sends) => {
    const w = mountComposer()
    await type(w, text)
    const e = await press(w, 'Enter', init)
    expect(sent(w)).toEqual(sends ? [{ content: text.trim(), mentions: [] }] : [])
    expect(e.defaultPrevented).toBe(sends || (!init.shiftKey && !init.isComposing))
    if (sends) expect(w.props('modelValue')).toBe('')
  })

  it('shows the record button for blank text and the send button for text', async () => {
    const w = mountComposer()
    await type(w, '  \n')
    expect(w.find('button[aria-label="Send"]').exists()).toBe(false)
    expect(w.find('button[aria-label="Record voice"]').exists()).toBe(true)
    expect(w.emitted('typing-stop')).toHaveLength(1)
    await type(w, 'hi')
    expect(w.find('button[aria-label="Send"]').exists()).toBe(true)
    expect(w.emitted('typing')).toHaveLength(1)
  })
})

describe('ChatInput mention completion', () => {
  it('Enter inserts the highlighted person, then sends the message with its span', async () => {
    const w = mountComposer()
    await type(w, 'hi @so')
    expect(mentionList()?.textContent).toContain('Sokha Chan')
    // "Sokha Chan" starts with the query, "Dara Sok" has a word that does; two steps wrap around.
    await press(w, 'ArrowDown')
    await press(w, 'ArrowDown')
    await press(w, 'Enter')
    expect(sent(w)).toEqual([])
    expect(w.props('modelValue')).toBe('hi @Sokha Chan ')
    await press(w, 'Enter')
    expect(sent(w)).toEqual([
      { content: 'hi @Sokha Chan', mentions: [{ kind: 'user', user_id: 'sokha', start_offset: 3, length: 11 }] },
    ])
  })

  it('after Escape, Enter sends the typed text', async () => {
    const w = mountComposer()
    await type(w, '@Da')
    expect(mentionList()).not.toBeNull()
    await press(w, 'Escape')
    expect(mentionList()).toBeNull()
    await press(w, 'Enter')
    expect(sent(w)).toEqual([{ content: '@Da', mentions: [] }])
  })

  it('drops the leading spaces and moves the span with them', async () => {
    const w = mountComposer()
    await type(w, '  hi @da')
    await press(w, 'Tab')
    await type(w, `${w.props('modelValue')}ok`)
    await press(w, 'Enter')
    expect(sent(w)).toEqual([
      { content: 'hi @Dara Sok ok', mentions: [{ kind: 'user', user_id: 'dara', start_offset: 3, length: 9 }] },
    ])
  })

  it('offers "everyone" first only to those who may broadcast', async () => {
    const w = mountComposer({ canBroadcast: true })
    await type(w, '@')
    expect(mentionList()?.querySelector('[role="option"]')?.textContent).toContain('everyone')
    await w.setProps({ canBroadcast: false })
    expect(mentionList()?.textContent).not.toContain('everyone')
  })

  it('shows names as text, never as markup', async () => {
    const w = mountComposer({
      mentionCandidates: [{ kind: 'user', user_id: 'x', label: '<img src=x onerror=alert(1)>' }],
    })
    await type(w, '@')
    expect(mentionList()?.querySelector('img[onerror]')).toBeNull()
    expect(mentionList()?.textContent).toContain('<img src=x onerror=alert(1)>')
  })
})

describe('ChatInput mention list at the caret', () => {
  it('follows the field when it moves and draws no frames while nothing changes', async () => {
    let fieldTop = 700
    const w = mountComposer()
    const el = area(w)
    vi.spyOn(el, 'getBoundingClientRect').mockImplementation(
      () => ({ top: fieldTop, left: 100, bottom: fieldTop + 40, width: 600, height: 40 }) as DOMRect,
    )
    await type(w, '@')
    const list = mentionList()!
    const placed = () => Number.parseFloat(list.style.bottom)
    const first = placed()
    expect(first).toBeGreaterThan(0)

    // Nothing moves: the open list asks for no animation frames.
    const frames = vi.spyOn(window, 'requestAnimationFrame')
    await new Promise((done) => setTimeout(done, 80))
    expect(frames).not.toHaveBeenCalled()

    // The page scrolls and the field sits 100 px higher: the list goes with it.
    fieldTop = 600
    document.dispatchEvent(new Event('scroll'))
    await nextTick()
    expect(placed()).toBe(first + 100)
    fieldTop = 650
    window.dispatchEvent(new Event('resize'))
    await nextTick()
    expect(placed()).toBe(first + 50)

    // Closed, it stops listening.
    await type(w, '')
    const reads = vi.mocked(el.getBoundingClientRect).mock.calls.length
    document.dispatchEvent(new Event('scroll'))
    window.dispatchEvent(new Event('resize'))
    expect(el.getBoundingClientRect).toHaveBeenCalledTimes(reads)
  })
})

describe('ChatInput emoji completion', () => {
  it.each<[string, string[], string | null]>([
    ['Enter after a bare ":" sends', ['Enter'], ':'],
    ['after an arrow key Enter inserts the emoji', ['ArrowDown', 'Enter'], null],
  ])('%s', async (_name, keys, sends) => {
    const w = mountComposer()
    await type(w, ':')
    expect(document.body.querySelector('[aria-label="Emoji suggestions"]')).not.toBeNull()
    for (const k of keys) await press(w, k)
    if (sends) expect(sent(w)).toEqual([{ content: sends, mentions: [] }])
    else {
      expect(sent(w)).toEqual([])
      expect(w.props('modelValue')).toMatch(/^\S+ $/u)
    }
  })
})

describe('ChatInput text changes', () => {
  it('completes an opening code fence and leaves a closing one alone', async () => {
    const w = mountComposer()
    await type(w, '``')
    await type(w, '```')
    expect(w.props('modelValue')).toBe('```\n\n```')
    await flushPromises()
    expect(area(w).selectionStart).toBe(4)
    await type(w, '```\nx\n``')
    await type(w, '```\nx\n```')
    expect(w.props('modelValue')).toBe('```\nx\n```')
  })

  it.each<[string, string, boolean]>([
    ['an image alone is attached', '', true],
    ['an image with text pastes the text', 'caption', false],
  ])('%s', async (_name, text, attaches) => {
    const w = mountComposer()
    const image = new File([new Uint8Array([1, 2])], 'shot.png', { type: 'image/png' })
    const e = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent
    Object.defineProperty(e, 'clipboardData', {
      value: { getData: () => text, files: [image], items: [] },
    })
    area(w).dispatchEvent(e)
    const attached = (w.emitted('attach') ?? []).map((a) => a[0] as File)
    expect(attached.map((f) => f.name.startsWith('pasted-') && f.type)).toEqual(attaches ? ['image/png'] : [])
    expect(e.defaultPrevented).toBe(attaches)
  })

  it('one chosen file is "attach", several are "attach-many"', async () => {
    const w = mountComposer()
    const input = w.find('input[type="file"]')
    const files = [new File(['a'], 'a.txt'), new File(['b'], 'b.txt')]
    for (const chosen of [files.slice(0, 1), files]) {
      Object.defineProperty(input.element, 'files', { value: chosen, configurable: true })
      await input.trigger('change')
    }
    expect(w.emitted('attach')?.[0]?.[0]).toBe(files[0])
    expect(w.emitted('attach-many')?.[0]?.[0]).toEqual(files)
  })

  it('holds the text to the service limit with a visible count', async () => {
    const w = mountComposer()
    const chat = useChatStore()
    chat.config = { ...chat.config, maxMessageLength: 10 }
    await nextTick()
    expect(area(w).maxLength).toBe(10)
    await type(w, 'x'.repeat(9))
    expect(w.text()).toContain('9 / 10')
    // A longer text set from outside is shown but not sent.
    await w.setProps({ modelValue: 'y'.repeat(12) })
    await press(w, 'Enter')
    expect(sent(w)).toEqual([])
    expect(w.find('button[aria-label="Send"]').attributes('disabled')).toBeDefined()
  })

  it('hides the field and the send button while a voice note records', async () => {
    const w = mountComposer({ modelValue: 'draft' })
    const voice = useChatVoiceStore()
    voice.state = 'recording'
    await nextTick()
    expect(w.find('button[aria-label="Send"]').exists()).toBe(false)
    expect(area(w).tabIndex).toBe(-1)
    expect(w.text()).toContain('Recording')
  })
})
