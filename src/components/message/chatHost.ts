// What the timeline's pieces read from the chat store and ask of it: the
// signed-in user, upload percents, translation states and their requests, and
// the service's feature switches. Members the store does not have yet read as
// empty and their requests do nothing.
import { computed } from 'vue'
import { useChatStore } from '@/stores/chat'
import type { ClientConfig } from '@/types/config'
import type { TranslationFeatures, TranslationState } from '@/utils/timeline/translation'

interface TranslationActions {
  requestTranslation(channelId: string, messageId: string): Promise<void> | void
  requestTranscript(channelId: string, messageId: string): Promise<void> | void
  toggleTranslation(messageId: string): void
}

export function useChatHost() {
  const chat = useChatStore()
  const extra = chat as unknown as Partial<TranslationActions> & { config?: ClientConfig }
  const features = computed<TranslationFeatures>(() => ({
    translation: extra.config?.features.translation === true,
    transcription: extra.config?.features.transcription === true,
  }))

  return {
    userId: computed(() => chat.userId),
    features,
    uploadPercent: (id: string): number | null => chat.uploadProgress[id] ?? null,
    uploadItemPercents: (id: string): number[] => chat.uploadItemProgress[id] ?? [],
    translationState: (id: string) => (chat.translationState.get(id) as TranslationState | undefined) ?? null,
    requestTranslation(channelId: string, messageId: string): void {
      void extra.requestTranslation?.(channelId || chat.channelIdFor(messageId), messageId)
    },
    requestTranscript(channelId: string, messageId: string): void {
      void extra.requestTranscript?.(channelId || chat.channelIdFor(messageId), messageId)
    },
    toggleTranslation(messageId: string): void {
      extra.toggleTranslation?.(messageId)
    },
  }
}
