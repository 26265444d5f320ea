// Turning a chat message into a card: choose a board (or make one), then a column,
// then finish the card in the card sheet; the card keeps the message as its source.
import { computed, ref, shallowRef, toValue, type MaybeRefOrGetter } from 'vue'
import { useI18n } from 'vue-i18n'
import { useSnackbar } from '@/composables/snackbar'
import { useBoardsStore } from '@/stores/boards'
import type { CardAttachment } from '@/types/board'
import type { Message } from '@/types/message'
import { limitCodePoints } from '@/utils/text/codePoints'
import { formatMessagePreview } from '@/utils/text/previews'
import { boardErrorText, CARD_TITLE_MAX_LENGTH } from '@/composables/board/limits'

export type AddToBoardView = 'boards' | 'columns'

export interface AddToBoardCardInput {
  title: string
  description?: string
  attachments?: CardAttachment[]
}

export function useAddToBoard(teamId: MaybeRefOrGetter<string>) {
  const store = useBoardsStore()
  const snackbar = useSnackbar()
  const { t, te } = useI18n()

  const open = ref(false)
  const view = ref<AddToBoardView>('boards')
  const loading = ref(false)
  const error = ref('')
  const naming = ref(false)
  const composing = ref(false)
  const boardId = ref('')
  const columnId = ref('')
  const source = shallowRef<Message | null>(null)

  const team = () => toValue(teamId)
  const show = (text: string) => (te(text) ? t(text) : text)
  const columns = computed(() => (boardId.value ? (store.boards.get(boardId.value)?.board?.columns ?? []) : []))
  const boardName = computed(() => {
    const id = boardId.value
    if (!id) return ''
    return store.list.find((b) => b.id === id)?.name ?? store.boards.get(id)?.board?.name ?? ''
  })
  const draftTitle = computed(() =>
    source.value ? limitCodePoints(formatMessagePreview(source.value, t), CARD_TITLE_MAX_LENGTH) : '',
  )

  async function start(message: Message): Promise<void> {
    source.value = message
    boardId.value = ''
    columnId.value = ''
    view.value = 'boards'
    error.value = ''
    open.value = true
    loading.value = true
    await store.loadList(team())
    if (store.listError) error.value = 'board.loadBoardsFailed'
    loading.value = false
  }

  async function pickBoard(id: string): Promise<void> {
    boardId.value = id
    error.value = ''
    loading.value = true
    await store.load(team(), id)
    loading.value = false
    const entry = store.boards.get(id)
    if (!entry?.board) {
      error.value = entry?.error || 'board.loadBoardsFailed'
      return
    }
    view.value = 'columns'
  }

  function back(): void {
    view.value = 'boards'
    error.value = ''
  }

  function startNewBoard(): void {
    naming.value = true
  }

  async function createBoard(name: string): Promise<void> {
    naming.value = false
    loading.value = true
    error.value = ''
    try {
      const id = await store.createBoard(team(), name)
      boardId.value = id
      view.value = 'columns'
    } catch (e) {
      error.value = boardErrorText(e, 'board.addToBoardFailed')
    } finally {
      loading.value = false
    }
  }

  function pickColumn(id: string): void {
    columnId.value = id
    open.value = false
    composing.value = true
  }

  async function submit(input: AddToBoardCardInput, done: (ok: boolean) => void): Promise<void> {
    const message = source.value
    if (!message || !boardId.value || !columnId.value) return done(false)
    try {
      await store.addCard(team(), boardId.value, columnId.value, {
        title: input.title,
        description: input.description,
        messageId: message.id,
        attachments: input.attachments,
      })
      composing.value = false
      done(true)
      snackbar.notify(t('board.addedToBoard'))
    } catch (e) {
      done(false)
      snackbar.notify(show(boardErrorText(e, 'board.addToBoardFailed')), 'error')
    }
  }

  return {
    open,
    view,
    loading,
    error,
    naming,
    composing,
    columns,
    boardName,
    draftTitle,
    source,
    start,
    pickBoard,
    pickColumn,
    startNewBoard,
    createBoard,
    back,
    submit,
  }
}
