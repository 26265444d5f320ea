// The chat layer of the phone layout: which conversation, draft or thread is
// shown over the current tab. The wide layout leaves it closed.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'

// Where closing the chat layer goes back to: the page it was opened from.
let chatReturnPath = ''

/** Remembers the page the chat layer was opened from (empty clears it). */
export function rememberChatReturnPath(path: string): void {
  chatReturnPath = path
}

export function clearChatReturnPath(): void {
  chatReturnPath = ''
}

/** The remembered page, else the list the conversation belongs to. */
export function getChatReturnPath(isDirect: boolean): string {
  return chatReturnPath || (isDirect ? '/dm' : '/home')
}

export const useChatStackStore = defineStore('chatStack', () => {
  const channelId = ref('')
  const draftUserId = ref('')
  const messageId = ref('')
  const threadRootId = ref('')
  const threadChannelId = ref('')
  // Keeps the conversation screen mounted between openings.
  const everOpened = ref(false)

  const threadOpen = computed(() => threadRootId.value !== '')
  const chatOpen = computed(
    () => everOpened.value && (channelId.value !== '' || draftUserId.value !== '' || threadRootId.value !== ''),
  )
  const chatActive = computed(() => chatOpen.value && !threadOpen.value)
  const depth = computed(() => (chatOpen.value ? 1 : 0) + (threadOpen.value ? 1 : 0))

  function openChannel(id: string, message = ''): void {
    everOpened.value = true
    closeThread()
    if (channelId.value === id && draftUserId.value === '') {
      if (message) messageId.value = message
      return
    }
    channelId.value = id
    draftUserId.value = ''
    messageId.value = message
  }

  function openDraft(userId: string): void {
    everOpened.value = true
    closeThread()
    if (draftUserId.value === userId) return
    draftUserId.value = userId
    channelId.value = ''
    messageId.value = ''
  }

  /** The draft conversation got its real channel. */
  function adoptChannel(id: string): void {
    if (!id) return
    everOpened.value = true
    channelId.value = id
    draftUserId.value = ''
  }

  function openThread(rootId: string, channel = '', message = ''): void {
    if (!rootId) return
    everOpened.value = true
    if (channel) openChannel(channel)
    threadRootId.value = rootId
    threadChannelId.value = channel
    messageId.value = message
  }

  function closeThread(): void {
    threadRootId.value = ''
    threadChannelId.value = ''
    messageId.value = ''
  }

  function pop(): void {
    if (threadOpen.value) closeThread()
    else closeAll()
  }

  function closeAll(): void {
    closeThread()
    channelId.value = ''
    draftUserId.value = ''
    messageId.value = ''
  }

  function consumeMessage(): void {
    messageId.value = ''
  }

  function reset(): void {
    closeAll()
    everOpened.value = false
  }

  return {
    channelId,
    draftUserId,
    messageId,
    threadRootId,
    threadChannelId,
    everOpened,
    threadOpen,
    chatOpen,
    chatActive,
    depth,
    openChannel,
    openDraft,
    adoptChannel,
    openThread,
    closeThread,
    pop,
    closeAll,
    consumeMessage,
    reset,
  }
})
