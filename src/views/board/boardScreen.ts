// The board screen's bond with the store and the route: subscribe while mounted,
// load the board the route names (leaving for the list when it is gone), open the
// card a link names, and report failures of board actions in the snackbar.
import { computed, onBeforeUnmount, onMounted, ref, watch } from 'vue'
import { useI18n } from 'vue-i18n'
import { useRoute, useRouter } from 'vue-router'
import { boardErrorText } from '@/composables/board/limits'
import { useSnackbar } from '@/composables/snackbar'
import { buildMessageRoute, getFirstParam } from '@/utils/navigation/paths'
import { useAuthStore } from '@/stores/auth'
import { useBoardNotificationsStore } from '@/stores/boardNotifications'
import { useBoardsStore } from '@/stores/boards'
import { useWorkspacesStore } from '@/stores/workspaces'

export function useBoardScreen() {
  const store = useBoardsStore()
  const auth = useAuthStore()
  const workspaces = useWorkspacesStore()
  const notifications = useBoardNotificationsStore()
  const route = useRoute()
  const router = useRouter()
  const snackbar = useSnackbar()
  const { t, te } = useI18n()

  const team = computed(() => workspaces.currentId)
  const boardId = computed(() => getFirstParam(route.params.boardId))
  const openCardId = ref('')
  const focusCommentId = ref('')
  const cardOpen = ref(false)
  const openCard = computed(() => (openCardId.value ? store.cardById(openCardId.value) : null))

  /** A message key translated, any other text as it stands. */
  const display = (text: string) => (te(text) ? t(text) : text)

  /** Runs a board action; a failure shows in the snackbar as the error routine says. False when it failed. */
  async function attempt(work: Promise<unknown>, fallbackKey: string, limitKey?: string): Promise<boolean> {
    try {
      await work
      return true
    } catch (e) {
      snackbar.notify(display(boardErrorText(e, fallbackKey, limitKey)))
      return false
    }
  }

  function showCard(cardId: string, commentId = ''): void {
    openCardId.value = cardId
    focusCommentId.value = commentId
    cardOpen.value = true
    void notifications.markCardRead(cardId)
  }

  function setCardOpen(open: boolean): void {
    cardOpen.value = open
  }

  // A card that disappears (deleted here or elsewhere) takes its sheet with it.
  watch(openCard, (card) => {
    if (cardOpen.value && !card) cardOpen.value = false
  })

  /** Goes to the chat message a card was made from. */
  function goToSource(cardId: string): void {
    const source = store.cardById(cardId)?.source
    if (!source) return
    void router.push(
      buildMessageRoute({
        channelId: source.channel_id,
        messageId: source.message_id,
        threadRootId: source.thread_root_id ?? undefined,
      }),
    )
  }

  function openQueryCard(): void {
    const card = route.query.card
    if (typeof card !== 'string' || !store.board) return
    if (store.cardById(card)) {
      const comment = route.query.comment
      showCard(card, typeof comment === 'string' ? comment : '')
    }
    void router.replace({ path: route.path, query: {} })
  }

  let unsubscribe: (() => void) | null = null
  onMounted(() => {
    if (!auth.isLoggedIn) {
      void router.replace('/')
      return
    }
    unsubscribe = store.subscribe(() => workspaces.currentId)
  })
  onBeforeUnmount(() => {
    unsubscribe?.()
    store.show('')
  })

  watch(
    boardId,
    async (id) => {
      store.show(id)
      cardOpen.value = false
      if (!id || !auth.isLoggedIn) return
      await store.load(team.value, id)
      if (boardId.value !== id) return
      if (!store.boards.has(id)) {
        void router.replace('/board')
        return
      }
      openQueryCard()
    },
    { immediate: true },
  )
  watch(() => route.query.card, openQueryCard)

  return { store, team, boardId, openCardId, openCard, focusCommentId, cardOpen, showCard, setCardOpen, goToSource, attempt, display, snackbar, t }
}
