import { afterEach, describe, expect, it, vi } from 'vitest'
import MessageBubble from '../MessageBubble.vue'
import { makeMessage, mountMessage, setPointer } from './mountMessage'

// A translation with a link in it, shown under every message of this file.
vi.mock('../chatHost', async (importOriginal) => {
  const original = await importOriginal<typeof import('../chatHost')>()
  return {
    useChatHost: () => {
      const host = original.useChatHost()
      return {
        ...host,
        translationView: () => ({
          visible: true,
          loading: false,
          progress: 'chat.translating',
          voice: false,
          transcript: null,
          translation: { status: 'done', text: 'see https://example.test/x', sourceLang: 'km' },
          tooLong: false,
          transcriptFailed: null,
          translationFailed: null,
          offerTranscript: false,
          offerTranslation: false,
        }),
      }
    },
  }
})

afterEach(() => vi.restoreAllMocks())

describe('a right click inside a message', () => {
  const mention = { kind: 'user' as const, user_id: 'u2', start_offset: 0, length: 5 }

  it.each([
    ['a mention', '.mention'],
    ['a translated text', '.translation .text'],
    ['a link in a translation', '.translation a'],
  ])('on %s opens the message menu, not the web view’s', async (_name, selector) => {
    setPointer('fine')
    const b = mountMessage(MessageBubble, {
      props: { msg: makeMessage({ content: '@Dara hi', mentions: [mention] }), isMe: false },
    })
    const target = b.get(selector).element
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 3, clientY: 4, detail: 1 })
    target.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)
    expect(b.emitted('show-menu')).toHaveLength(1)
  })

  it('puts no link inside a button', () => {
    setPointer('fine')
    const b = mountMessage(MessageBubble, { props: { msg: makeMessage({}), isMe: false } })
    expect(b.findAll('button a')).toHaveLength(0)
    expect(b.find('.translation a').exists()).toBe(true)
  })
})
