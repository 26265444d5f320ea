// Jumping to a message of a conversation: scrolled to when it is loaded (the
// list may need a few renders to draw it), fetched with its surroundings when
// it is not. A thread reply is not in the conversation's list: its thread
// opens on it instead. A new jump cancels the one before.
import { nextTick, readonly, ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { useSnackbar } from '@/composables/snackbar'
import { isRouteId } from '@/utils/navigation/paths'
import { OFFLINE_ERROR_KEY } from '@/services/errors'
import { useChatStore } from '@/stores/chat'

export const JUMP_RENDER_ATTEMPTS = 3

export interface JumpList {
  scrollToMessage(id: string): boolean
}

/** Opens the thread `rootId` of channel `channelId` on its reply `messageId`. */
export type OpenReply = (rootId: string, messageId: string, channelId: string) => void

export function useMessageJump(
  channelId: () => string,
  list: () => JumpList | null | undefined,
  missingKey: string,
  openReply: OpenReply,
) {
  const chat = useChatStore()
  const { t } = useI18n()
  const snackbar = useSnackbar()
  const revealing = ref(false)
  let current: AbortController | null = null

  function cancel(): void {
    current?.abort()
    current = null
    // A cancelled jump reveals nothing any more: no later answer clears this for it.
    revealing.value = false
  }

  async function scrollWhenRendered(id: string, signal: AbortSignal): Promise<void> {
    if (list()?.scrollToMessage(id)) return
    for (let attempt = 0; attempt < JUMP_RENDER_ATTEMPTS; attempt++) {
      await nextTick()
      if (signal.aborted || list()?.scrollToMessage(id)) return
    }
    console.warn('[chat] jumped to a message the list never rendered')
  }

  async function jumpTo(messageId: string): Promise<void> {
    cancel()
    const channel = channelId()
    if (!channel || !messageId) return
    const controller = new AbortController()
    current = controller
    const { signal } = controller
    const known = chat.findMessage(messageId)
    const knownRoot = known?.thread_root_id
    if (knownRoot && isRouteId(knownRoot)) return openReply(knownRoot, messageId, known.channel_id || channel)
    if (known) return scrollWhenRendered(messageId, signal)
    revealing.value = true
    try {
      const result = await chat.revealMessage(messageId, { channelId: channel, signal })
      if (signal.aborted || result === 'cancelled') return
      if (result === 'found') return await scrollWhenRendered(messageId, signal)
      if (typeof result === 'object') {
        if (isRouteId(result.threadRootId)) return openReply(result.threadRootId, messageId, channel)
        snackbar.notify(t(missingKey))
        return
      }
      const key =
        result === 'exhausted' ? missingKey : result === 'offline' ? OFFLINE_ERROR_KEY : 'chat.historyLoadFailed'
      snackbar.notify(t(key))
    } finally {
      if (current === controller) {
        revealing.value = false
        current = null
      }
    }
  }

  return { revealing: readonly(revealing), jumpTo, cancel }
}
