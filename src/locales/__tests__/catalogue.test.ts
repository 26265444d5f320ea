// The catalogue as screens use it: lookup, plural choice, fall-back to English,
// the start-up locale and switching it.
import { nextTick } from 'vue'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createAppI18n, setLocale, syncDocumentLanguage, type AppI18n } from '..'
import MESSAGES_KM from '../km'
import { getPreferredLanguage, persistLocaleChanges, resetDisplayPreferences } from '@/services/displayPreferences'
import { getStoredValue } from '@/services/storage'
import { webPage } from '@/services/__tests__/helpers'

function translate(i18n: AppI18n) {
  return i18n.global.t as (key: string, ...args: unknown[]) => string
}

describe('lookup and plural choice', () => {
  it.each([
    ['en', 'channels.unreadCount', 1, '1 unread message'],
    ['en', 'channels.unreadCount', 5, '5 unread messages'],
    ['en', 'channels.unreadCount', 0, '0 unread messages'],
    ['km', 'channels.unreadCount', 1, 'សារមិនទាន់អាន 1'],
    ['km', 'channels.unreadCount', 5, 'សារមិនទាន់អាន 5'],
    ['zh', 'channels.unreadCount', 5, '5 条未读消息'],
    ['en', 'board.attachSelected', 0, 'Attach'],
    ['en', 'board.attachSelected', 1, 'Attach 1 file'],
    ['en', 'board.attachSelected', 2, 'Attach 2 files'],
    ['en', 'chat.newMessages', 1, '1 new message'],
    ['km', 'chat.newMessages', 1, 'សារថ្មី ១'],
    ['km', 'chat.newMessages', 3, 'សារថ្មី 3'],
    ['zh', 'calls.people', 1, '1 人'],
  ])('%s %s with count %d reads "%s"', (locale, key, count, expected) => {
    const t = translate(createAppI18n(locale))
    expect(t(key, count)).toBe(expected)
  })

  it('fills named placeholders, keeps the count beside them and writes the literal at-sign', () => {
    const t = translate(createAppI18n('en'))
    expect(t('calls.log.groupEnded', { duration: '3:05' }, 4)).toBe('Call · 3:05 · 4 people')
    expect(t('board.eventFilesAdded', { actor: 'Dara' }, 1)).toBe('Dara attached a file')
    expect(t('chat.pageOf', { n: 2, total: 9 })).toBe('Page 2 of 9')
    expect(t('inbox.emptyMentions')).toBe('When someone @mentions you, it shows up here.')
  })
})

describe('fall-back', () => {
  it('shows the English text for a key missing in Khmer, and the key itself when no table has it', () => {
    const i18n = createAppI18n('km')
    const { chat, ...rest } = MESSAGES_KM
    const { today: _today, ...chatWithoutToday } = chat
    i18n.global.setLocaleMessage('km', { ...rest, chat: chatWithoutToday } as typeof MESSAGES_KM)
    const t = translate(i18n)
    expect(t('chat.today')).toBe('Today')
    expect(t('chat.yesterday')).toBe('ម្សិលមិញ')
    expect(t('chat.noSuchKey')).toBe('chat.noSuchKey')
  })

  it('answers te from the current table, the same in every language', () => {
    for (const locale of ['en', 'km', 'zh']) {
      const i18n = createAppI18n(locale)
      expect(i18n.global.te('login.errors.invalid_code')).toBe(true)
      expect(i18n.global.te('login.errors.rate_limited')).toBe(false)
    }
  })

  it.each([
    ['km', 'km'],
    ['zh', 'zh'],
    [null, 'en'],
    ['', 'en'],
    ['fr', 'en'],
  ])('a stored locale of %j starts in %s', (stored, locale) => {
    expect(createAppI18n(stored).global.locale.value).toBe(locale)
  })
})

describe('switching the language', () => {
  beforeEach(() => {
    webPage()
    resetDisplayPreferences()
  })

  it('changes every text at once, stores the choice and makes it the translation fallback', async () => {
    const i18n = createAppI18n(null)
    const stops = [persistLocaleChanges(i18n), syncDocumentLanguage(i18n)]
    const t = translate(i18n)
    expect(t('chat.today')).toBe('Today')
    expect(document.documentElement.lang).toBe('en')

    await setLocale(i18n.global, 'zh')
    expect(t('chat.today')).toBe('今天')
    await nextTick()
    expect(await getStoredValue('locale')).toBe('zh')
    expect(getPreferredLanguage()).toBe('zh')
    expect(document.documentElement.lang).toBe('zh')

    // The next start reads the stored choice.
    expect(createAppI18n(await getStoredValue('locale')).global.t('chat.today')).toBe('今天')
    for (const stop of stops) stop()
  })

  it('loads a language before showing it, and of two quick switches the later one wins', async () => {
    // A fresh catalogue, as at start: English only.
    vi.resetModules()
    const fresh = await import('..')
    const i18n = fresh.createAppI18n('km')
    expect(i18n.global.availableLocales).toEqual(['en'])
    const t = translate(i18n)

    const toKhmer = fresh.setLocale(i18n.global, 'km')
    const toChinese = fresh.setLocale(i18n.global, 'zh')
    expect(t('chat.today')).toBe('Today')
    await Promise.all([toKhmer, toChinese])
    expect(i18n.global.locale.value).toBe('zh')
    expect(t('chat.today')).toBe('今天')
  })
})
