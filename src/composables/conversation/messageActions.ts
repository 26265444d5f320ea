// What the conversation and thread screens do with a message from its menu or
// its reactions: react, pin or unpin, copy; failures are told to the user and
// logged with the screen's tag. The menu's choice closes the menu first.
// Deleting asks first, after refusing what the service would refuse.
import { ref, shallowRef } from 'vue'
import { useI18n } from 'vue-i18n'
import { failureText } from '@/composables/failureText'
import { useSnackbar } from '@/composables/snackbar'
import { OFFLINE_ERROR_KEY, getErrorMessage, isNetworkError } from '@/services/errors'
import { useChatStore } from '@/stores/chat'
import type { Message } from '@/types/message'
import { copyToClipboard } from '@/utils/clipboard'
import type { useContextMenuState } from './contextMenuState'
import { deleteRefusal } from './messageRules'

export function useMessageActions(tag: string, menu: ReturnType<typeof useContextMenuState>) {
  const chat = useChatStore()
  const snackbar = useSnackbar()
  const { t } = useI18n()

  async function react({ id, emoji }: { id: string; emoji: string }): Promise<void> {
    try {
      await chat.setReaction(id, emoji)
    } catch (e) {
      console.warn(`${tag} reaction failed`, getErrorMessage(e))
      snackbar.notify(t('chat.reactionFailed'))
    }
  }

  async function togglePin(m: Message): Promise<void> {
    try {
      await chat.setPinned(m.id, !m.pinned_at)
    } catch (e) {
      console.warn(`${tag} pin failed`, getErrorMessage(e))
      snackbar.notify(isNetworkError(e) ? t(OFFLINE_ERROR_KEY) : t('chat.pinFailed'))
    }
  }

  async function copy(m: Message, selection = ''): Promise<void> {
    if (await copyToClipboard(selection || m.content || '')) snackbar.notify(t('chat.copied'))
  }

  /** Runs the menu's choice on its message (with the text selected in it), after closing the menu. */
  function fromMenu(action: (m: Message, selection: string) => unknown): void {
    const m = menu.contextMessage.value
    const selection = menu.contextMenu.value.selection
    menu.closeContextMenu()
    if (m) void action(m, selection)
  }

  return { react, togglePin, copy, fromMenu }
}

/** The delete confirmation of a screen: `asking` holds the message while the dialog is open. */
export function useDeleteFlow(tag: string, onDeleted: (m: Message) => void = () => undefined) {
  const chat = useChatStore()
  const snackbar = useSnackbar()
  const { t } = useI18n()
  const asking = shallowRef<Message | null>(null)
  const busy = ref(false)

  function ask(m: Message): void {
    const loaded = chat.findMessage(m.id)
    const refusal = deleteRefusal(loaded, Date.now())
    if (refusal) {
      snackbar.notify(t(refusal))
      return
    }
    asking.value = loaded
  }

  async function confirm(): Promise<void> {
    const m = asking.value
    if (!m || busy.value) return
    busy.value = true
    try {
      await chat.deleteMessage(m.id)
      asking.value = null
      onDeleted(m)
    } catch (e) {
      console.warn(`${tag} delete failed`, getErrorMessage(e))
      asking.value = null
      snackbar.notify(failureText(t, e, 'chat.deleteFailed'))
    } finally {
      busy.value = false
    }
  }

  function cancel(): void {
    if (!busy.value) asking.value = null
  }

  return { asking, busy, ask, confirm, cancel }
}

export type DeleteFlow = ReturnType<typeof useDeleteFlow>
