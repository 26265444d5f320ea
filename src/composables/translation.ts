// Whether a message is worth offering for translation, and what its translation
// block shows: a small script count decides the language of a text (Latin,
// Han, Khmer); the chat store holds the requests and the results.
import type { TranslationEntry, TranslationState } from '@/stores/chat/records'
import type { Mention, Message } from '@/types/message'
import { blankOutCode } from '@/utils/text/codeSpans'
import { linkifyText } from '@/utils/text/content'

export type TranslationLanguage = 'en' | 'zh' | 'km'
export type { TranslationEntry, TranslationState } from '@/stores/chat/records'

export interface ScriptCounts {
  en: number
  zh: number
  km: number
}

function withoutMentions(text: string, mentions: readonly Mention[] | null | undefined): string {
  if (!mentions?.length) return text
  const spans = [...mentions].sort((a, b) => b.start_offset - a.start_offset)
  let out = text
  for (const m of spans) {
    if (m.start_offset < 0 || !(m.length > 0) || m.start_offset + m.length > out.length) continue
    out = out.slice(0, m.start_offset) + ' ' + out.slice(m.start_offset + m.length)
  }
  return out
}

const ASCII_ONLY = /^[\0-\x7f]*$/

export function countScriptLetters(text: string, mentions?: readonly Mention[] | null): ScriptCounts {
  const prose = linkifyText(blankOutCode(withoutMentions(text, mentions)))
    .filter((s) => s.type === 'text')
    .map((s) => s.value)
    .join('')
  const counts: ScriptCounts = { en: 0, zh: 0, km: 0 }
  for (const ch of prose) {
    const c = ch.codePointAt(0)!
    if (c >= 0x1780 && c <= 0x17ff) counts.km++
    else if ((c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3400 && c <= 0x4dbf)) counts.zh++
    else if ((c >= 65 && c <= 90) || (c >= 97 && c <= 122)) counts.en++
  }
  return counts
}

function isTranslatable(c: ScriptCounts): boolean {
  return c.en + c.zh + c.km >= 3
}

function languageOf(counts: ScriptCounts): TranslationLanguage | null {
  const ranked = (Object.entries(counts) as [TranslationLanguage, number][]).sort((a, b) => b[1] - a[1])
  const [first, second] = ranked
  if (first![1] === 0 || first![1] === second![1]) return null
  return first![0]
}

export function hasTranslatableText(text: string, mentions?: readonly Mention[] | null): boolean {
  return isTranslatable(countScriptLetters(text, mentions))
}

export function detectTextLanguage(text: string, mentions?: readonly Mention[] | null): TranslationLanguage | null {
  return languageOf(countScriptLetters(text, mentions))
}

export interface TranslationFeatures {
  translation: boolean
  transcription: boolean
}

export interface TranslationView {
  visible: boolean
  loading: boolean
  progress: 'chat.transcribing' | 'chat.translating'
  voice: boolean
  /** The transcript to show (a same-language voice note shows its translation here). */
  transcript: TranslationEntry | null
  translation: TranslationEntry | null
  tooLong: boolean
  transcriptFailed: TranslationEntry | null
  translationFailed: TranslationEntry | null
  offerTranscript: boolean
  offerTranslation: boolean
}

/** What the block under a message shows, for the user's language `lang`. */
export function deriveTranslationView(
  msg: Message,
  state: TranslationState | null | undefined,
  lang: string,
  features: TranslationFeatures,
): TranslationView {
  const eligible = msg.status !== 'pending' && msg.status !== 'failed' && (msg.kind == null || msg.kind === 'user')
  const voice = eligible && !!msg.voice_url
  const text = eligible && !!msg.content && !msg.voice_url && !msg.file_url
  const T = state?.translations[lang] ?? null
  const S = state?.transcript ?? null
  const loading = T?.status === 'loading' || S?.status === 'loading'
  const progress =
    state?.stage === 'transcribing' || (!state?.stage && S?.status === 'loading')
      ? 'chat.transcribing'
      : 'chat.translating'
  const sameLanguageVoice = voice && T?.status === 'ready' && T.sourceLang === lang
  const shownTranscript = S?.status === 'ready' ? S : sameLanguageVoice ? T : null
  const expanded = !!state?.expanded
  const showTranscript = expanded && voice && !!shownTranscript
  const showTranslation = expanded && T?.status === 'ready' && !sameLanguageVoice

  let offerTranslation = false
  if (
    features.translation &&
    !loading &&
    T?.status !== 'failed' &&
    T?.status !== 'too_long' &&
    !showTranslation &&
    !sameLanguageVoice
  ) {
    if (T?.status === 'ready') offerTranslation = true
    else if (voice) offerTranslation = S?.status !== 'ready' || S.sourceLang !== lang
    else if (text && !(lang === 'en' && ASCII_ONLY.test(msg.content!))) {
      // Text with no letter beyond ASCII is English or nothing, so for English
      // readers it needs no count of the scripts.
      offerTranslation =
        hasTranslatableText(msg.content!, msg.mentions) && detectTextLanguage(msg.content!, msg.mentions) !== lang
    }
  }
  const offerTranscript = voice && features.transcription && !loading && S?.status !== 'failed' && !showTranscript

  const view: TranslationView = {
    visible: false,
    loading,
    progress,
    voice,
    transcript: showTranscript ? shownTranscript : null,
    translation: showTranslation ? T : null,
    tooLong: T?.status === 'too_long',
    transcriptFailed: S?.status === 'failed' ? S : null,
    translationFailed: T?.status === 'failed' ? T : null,
    offerTranscript,
    offerTranslation,
  }
  view.visible =
    loading ||
    offerTranscript ||
    offerTranslation ||
    !!view.transcript ||
    !!view.translation ||
    !!view.transcriptFailed ||
    !!view.translationFailed ||
    view.tooLong
  return view
}
