// Opening a card named in a message: on its board, when the reader is on that
// board. The board comes with the mention from the service.
import { useI18n } from 'vue-i18n'
import { useRouter } from 'vue-router'
import { useSnackbar } from '@/composables/snackbar'
import { buildBoardCardRoute, isRouteId } from '@/utils/navigation/paths'
import { useBoardsStore } from '@/stores/boards'
import { useWorkspacesStore } from '@/stores/workspaces'

export function useCardMentionOpener() {
  const boards = useBoardsStore()
  const workspaces = useWorkspacesStore()
  const router = useRouter()
  const snackbar = useSnackbar()
  const { t } = useI18n()

  async function openCardMention(mention: { board_id?: string | null; card_id?: string | null }): Promise<void> {
    const boardId = mention.board_id ?? ''
    const cardId = mention.card_id ?? ''
    if (!boardId || !cardId) {
      // A card the service could not place on a board the reader's team has.
      if (cardId) snackbar.notify(t('chat.cardNoAccess'))
      return
    }
    if (!isRouteId(boardId) || !isRouteId(cardId)) return
    const team = workspaces.currentId
    if (team && !boards.listReady) await boards.loadList(team).catch(() => undefined)
    if (!boards.list.some((b) => b.id === boardId)) {
      snackbar.notify(t('chat.cardNoAccess'))
      return
    }
    await router.push(buildBoardCardRoute(boardId, cardId)).catch(() => undefined)
  }

  return { openCardMention }
}
