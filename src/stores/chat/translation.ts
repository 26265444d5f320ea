// Translations and transcripts of messages: requested over REST, and when the
// service needs longer, finished later by a socket event. Each message has one
// state with an entry per target language and at most one transcript.
import { postMessageTranscribe, postMessageTranslate } from '../../api/messages'
import { getPreferredLanguage } from '../../services/displayPreferences'
import { OFFLINE_ERROR_KEY, getErrorStatus, isNetworkError, parseServerError } from '../../services/errors'
import type { ChatScope } from './context'
import type { Lookup } from './lookup'
import type { TranslationEntry, TranslationState } from './records'

export interface TranslationResult {
  status: string
  translation?: string
  source_lang?: string
  transcript?: string
}

export interface TranscriptResult {
  status: string
  transcript?: string
  source_lang?: string
}

export interface TranslationReadyEvent {
  message_id: string
  target_lang: string
  status: string
  translation?: string
  source_lang?: string
}

export interface TranscriptReadyEvent {
  message_id: string
  status: string
  transcript?: string
  source_lang?: string
}

function readyEntry(text: string | undefined, sourceLang: string | undefined): TranslationEntry {
  return { status: 'ready', text: text ?? '', ...(sourceLang !== undefined ? { sourceLang } : {}) }
}

/**
 * What a failed request leaves: offline and other failures are shown, "too_long"
 * has its own state, any other 422 is forgotten (undefined). A 503 also tells
 * the caller to reload the configuration (a feature may have been switched off).
 */
export function failureEntry(e: unknown): { entry?: TranslationEntry; reloadConfig: boolean } {
  if (isNetworkError(e)) return { entry: { status: 'failed', error: OFFLINE_ERROR_KEY }, reloadConfig: false }
  const status = getErrorStatus(e)
  if (status === 422) {
    return parseServerError(e)?.code === 'too_long'
      ? { entry: { status: 'too_long' }, reloadConfig: false }
      : { reloadConfig: false }
  }
  return { entry: { status: 'failed' }, reloadConfig: status === 503 }
}

export function useTranslation({ state, ctx }: ChatScope, lookup: Lookup, reloadConfig: () => Promise<void>) {
  /** The message's state, created when missing (and made reactive through the map). */
  function stateOf(messageId: string): TranslationState {
    if (!state.translationState.has(messageId)) {
      state.translationState.set(messageId, { translations: {}, expanded: false })
    }
    return state.translationState.get(messageId)!
  }

  function dropIfEmpty(messageId: string, t: TranslationState): void {
    if (Object.keys(t.translations).length === 0 && !t.transcript) state.translationState.delete(messageId)
  }

  function fail(e: unknown): TranslationEntry | undefined {
    const { entry, reloadConfig: reload } = failureEntry(e)
    if (reload) reloadConfig().catch(() => {})
    return entry
  }

  async function requestTranslation(channelId: string, messageId: string): Promise<void> {
    const teamId = ctx.teamId()
    if (!teamId) return
    const lang = getPreferredLanguage()
    const t = stateOf(messageId)
    const present = t.translations[lang]
    if (present?.status === 'loading') return
    if (present?.status === 'ready') {
      t.expanded = true
      return
    }
    t.translations[lang] = { status: 'loading' }
    const voice = !!lookup.findMessage(messageId)?.voice_url
    t.stage = voice && t.transcript?.status !== 'ready' ? 'transcribing' : 'translating'
    let reply: TranslationResult | null
    try {
      reply = await postMessageTranslate<TranslationResult>(teamId, channelId, messageId, lang)
    } catch (e) {
      const live = state.translationState.get(messageId)
      if (!live) return
      const entry = fail(e)
      if (entry) live.translations[lang] = entry
      else delete live.translations[lang]
      delete live.stage
      dropIfEmpty(messageId, live)
      return
    }
    const live = state.translationState.get(messageId)
    // The state went with its channel, or the event finished the entry first.
    if (!live || live.translations[lang]?.status !== 'loading') return
    if (reply?.status === 'done') {
      live.translations[lang] = readyEntry(reply.translation, reply.source_lang)
      if (typeof reply.transcript === 'string') live.transcript = readyEntry(reply.transcript, reply.source_lang)
      live.expanded = true
      delete live.stage
    } else {
      live.stage = reply?.status === 'transcribing' ? 'transcribing' : 'translating'
    }
  }

  async function requestTranscript(channelId: string, messageId: string): Promise<void> {
    const teamId = ctx.teamId()
    if (!teamId) return
    const t = stateOf(messageId)
    if (t.transcript?.status === 'loading') return
    if (t.transcript?.status === 'ready') {
      t.expanded = true
      return
    }
    t.transcript = { status: 'loading' }
    t.stage = 'transcribing'
    let reply: TranscriptResult | null
    try {
      reply = await postMessageTranscribe<TranscriptResult>(teamId, channelId, messageId)
    } catch (e) {
      const live = state.translationState.get(messageId)
      if (!live) return
      const entry = fail(e)
      if (entry) live.transcript = entry
      else delete live.transcript
      delete live.stage
      dropIfEmpty(messageId, live)
      return
    }
    const live = state.translationState.get(messageId)
    if (!live || live.transcript?.status !== 'loading') return
    if (reply?.status === 'done') {
      live.transcript = readyEntry(reply.transcript, reply.source_lang)
      live.expanded = true
      delete live.stage
    }
  }

  function toggleTranslation(messageId: string): void {
    const t = state.translationState.get(messageId)
    if (t) t.expanded = !t.expanded
  }

  function applyTranslationReady(event: TranslationReadyEvent): void {
    const t = state.translationState.get(event.message_id)
    if (!t || !t.translations[event.target_lang]) return
    if (event.status === 'ready') {
      t.translations[event.target_lang] = readyEntry(event.translation, event.source_lang)
      t.expanded = true
    } else {
      t.translations[event.target_lang] = { status: 'failed' }
    }
    delete t.stage
  }

  function applyTranscriptReady(event: TranscriptReadyEvent): void {
    const t = state.translationState.get(event.message_id)
    if (!t) return
    const translating = Object.values(t.translations).some((e) => e.status === 'loading')
    if (!t.transcript && !translating) return
    if (event.status === 'ready') {
      t.transcript = readyEntry(event.transcript, event.source_lang)
      t.expanded = true
      if (translating) t.stage = 'translating'
      else delete t.stage
    } else {
      if (t.transcript) t.transcript = { status: 'failed' }
      delete t.stage
    }
  }

  return {
    requestTranslation,
    requestTranscript,
    toggleTranslation,
    applyTranslationReady,
    applyTranscriptReady,
  }
}

export type Translation = ReturnType<typeof useTranslation>
