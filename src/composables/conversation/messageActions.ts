// What the conversation and thread screens do with a message from its menu or
// its reactions: react, pin or unpin, copy; failures are told to the user and
// logged with the screen's tag. The menu's choice closes the menu first.
import { useI18n } from 'vue-i18n'
import { useSnackbar } from '@/components/ui/snackbar'
import { OFFLINE_ERROR_KEY, getErrorMessage, isNetworkError } from '@/services/errors'
import { useChatStore } from '@/stores/chat'
import type { Message } from '@/types/message'
import { copyToClipboard } from '@/utils/clipboard'
import type { useContextMenuState } from './contextMenuState'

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
