import { describe, expect, it } from 'vitest'
import type { Message } from '@/types/message'
import {
  countScriptLetters,
  deriveTranslationView,
  detectTextLanguage,
  hasTranslatableText,
  type TranslationState,
} from '@/composables/translation'

describe('language of a text', () => {
  it.each<[string, string, { en: number; zh: number; km: number }, string | null]>([
    ['two letters', 'ok', { en: 2, zh: 0, km: 0 }, 'en'],
    ['Khmer', 'សួស្តី', { en: 0, zh: 0, km: 6 }, 'km'],
    ['Han, both blocks', '你好㐀', { en: 0, zh: 3, km: 0 }, 'zh'],
    ['as many Khmer as Latin letters', 'abc កខគ', { en: 3, zh: 0, km: 3 }, null],
    ['links and code do not count', 'see https://example.com/abc `const x` 你好吗', { en: 3, zh: 3, km: 0 }, null],
    ['digits and emoji do not count', '123 🎉', { en: 0, zh: 0, km: 0 }, null],
  ])('%s', (_, text, counts, lang) => {
    expect(countScriptLetters(text)).toEqual(counts)
    expect(detectTextLanguage(text)).toBe(lang)
  })

  it('drops mentions by UTF-16 offset, skipping spans that do not fit', () => {
    const mentions = [
      { kind: 'user' as const, start_offset: 3, length: 10 },
      { kind: 'user' as const, start_offset: -1, length: 2 },
      { kind: 'user' as const, start_offset: 40, length: 2 },
    ]
    expect(countScriptLetters('🎉 @Annabelle 你好', mentions)).toEqual({ en: 0, zh: 2, km: 0 })
    expect(hasTranslatableText('ok')).toBe(false)
    expect(hasTranslatableText('okay')).toBe(true)
  })
})

const message = (fields: Partial<Message> = {}): Message => ({
  id: 'm',
  channel_id: 'c',
  sender_id: 's',
  created_at: '',
  content: 'okay',
  ...fields,
})
const on = { translation: true, transcription: true }
const ready = (text: string, sourceLang: string) => ({ status: 'ready' as const, text, sourceLang })

describe('what the translation block shows', () => {
  it.each<[string, Partial<Message>, string, TranslationState | null, typeof on, Record<string, unknown>]>([
    ['okay is not offered to an English reader', {}, 'en', null, on, { visible: false }],
    ['okay is offered to a Khmer reader', {}, 'km', null, on, { offerTranslation: true }],
    ['two letters are never offered', { content: 'ok' }, 'km', null, on, { visible: false }],
    ['equal scripts are offered to everyone', { content: 'abc កខគ' }, 'en', null, on, { offerTranslation: true }],
    ['Chinese is offered to an English reader', { content: 'ok 今天开会' }, 'en', null, on, { offerTranslation: true }],
    ['pending message: nothing', { status: 'pending' }, 'km', null, on, { visible: false }],
    ['system message: nothing', { kind: 'member_added' }, 'km', null, on, { visible: false }],
    ['file message: nothing', { file_url: 'https://f' }, 'km', null, on, { visible: false }],
    ['translation off: no offer', {}, 'km', null, { ...on, translation: false }, { visible: false }],
    [
      'translation off: a loaded result still shows',
      {},
      'km',
      { translations: { km: ready('អូខេ', 'en') }, expanded: true },
      { ...on, translation: false },
      { visible: true, translation: ready('អូខេ', 'en'), offerTranslation: false },
    ],
    [
      'a folded result is offered again',
      {},
      'km',
      { translations: { km: ready('អូខេ', 'en') }, expanded: false },
      on,
      { translation: null, offerTranslation: true },
    ],
    [
      'a voice note in the reader’s language shows the translation as its transcript',
      { content: '', voice_url: 'https://v' },
      'en',
      { translations: { en: ready('hello', 'en') }, expanded: true },
      on,
      { transcript: ready('hello', 'en'), translation: null, offerTranslation: false, offerTranscript: false },
    ],
    [
      'loading a transcript without a stage says transcribing',
      { content: '', voice_url: 'https://v' },
      'en',
      { translations: {}, transcript: { status: 'loading' }, expanded: false },
      on,
      { loading: true, progress: 'chat.transcribing', offerTranscript: false },
    ],
    [
      'too long and failed stay visible',
      {},
      'km',
      { translations: { km: { status: 'too_long' } }, expanded: false },
      on,
      { visible: true, tooLong: true, offerTranslation: false },
    ],
  ])('%s', (_, fields, lang, state, features, expected) => {
    expect(deriveTranslationView(message(fields), state, lang, features)).toMatchObject(expected)
  })
})
