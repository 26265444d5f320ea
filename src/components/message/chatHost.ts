// What the timeline's pieces read from the chat store and ask of it: the
// signed-in user, upload percents, translation states and their requests, and
// the service's feature switches.
import { computed, effectScope } from 'vue'
import { getPreferredLanguage } from '@/services/displayPreferences'
import { useChatStore } from '@/stores/chat'
import type { Message } from '@/types/message'
import { deriveTranslationView, type TranslationFeatures, type TranslationView } from '@/composables/translation'

type ChatHost = ReturnType<typeof makeChatHost>
// One host per store: every bubble and translation block of the timeline asks
// for it, and its computed values need not be built again for each of them.
const hosts = new WeakMap<object, ChatHost>()

export function useChatHost(): ChatHost {
  const chat = useChatStore()
  let host = hosts.get(chat)
  // Detached, so the first component to ask does not take it down when it unmounts.
  if (!host) hosts.set(chat, (host = effectScope(true).run(() => makeChatHost(chat))!))
  return host
}

function makeChatHost(chat: ReturnType<typeof useChatStore>) {
  const features = computed<TranslationFeatures>(() => ({
    translation: chat.config.features.translation,
    transcription: chat.config.features.transcription,
  }))

  const translationState = (id: string) => chat.translationState.get(id) ?? null

  return {
    userId: computed(() => chat.userId),
    features,
    uploadPercent: (id: string): number | null => chat.uploadProgress[id] ?? null,
    uploadItemPercents: (id: string): number[] => chat.uploadItemProgress[id] ?? [],
    translationState,
    /** What the translation block under `msg` shows, in the user's preferred language. */
    translationView: (msg: Message): TranslationView =>
      deriveTranslationView(msg, translationState(msg.id), getPreferredLanguage(), features.value),
    requestTranslation(channelId: string, messageId: string): void {
      void chat.requestTranslation(channelId || chat.channelIdFor(messageId), messageId)
    },
    requestTranscript(channelId: string, messageId: string): void {
      void chat.requestTranscript(channelId || chat.channelIdFor(messageId), messageId)
    },
    toggleTranslation(messageId: string): void {
      chat.toggleTranslation(messageId)
    },
  }
}
