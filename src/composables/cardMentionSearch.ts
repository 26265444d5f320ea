// The cards offered for a "#" query in the main composer: the team's card search,
// asked 200 ms after the query last changed. Only the answer to the newest
// request is taken, and only while the same query is still being typed.
import { onScopeDispose, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { getBoardCards } from '@/api/boards'
import { useWorkspacesStore } from '@/stores/workspaces'
import type { CardSearchHit } from '@/types/board'
import type { MentionCandidate, MentionQuery } from '@/utils/text/completion'

export const CARD_SEARCH_DEBOUNCE_MS = 200

export function cardCandidate(hit: CardSearchHit): MentionCandidate {
  return { kind: 'card', card_id: hit.id, label: hit.title, hint: `${hit.board_name} · ${hit.column_name}` }
}

export function useCardMentionSearch(query: MaybeRefOrGetter<Readonly<MentionQuery> | null>) {
  const workspaces = useWorkspacesStore()
  const candidates = shallowRef<MentionCandidate[]>([])
  let timer: ReturnType<typeof setTimeout> | null = null
  let latest = 0

  /** The trimmed "#" query, or null when none is active. */
  const cardQuery = (): string | null => {
    const q = toValue(query)
    return q && q.trigger === '#' ? q.query.trim() : null
  }

  function cancel(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
    latest++
  }

  async function search(text: string, request: number): Promise<void> {
    try {
      const reply = await getBoardCards(workspaces.currentId, text)
      if (request !== latest || cardQuery() !== text) return
      candidates.value = (reply?.cards ?? []).map(cardCandidate)
    } catch {
      if (request === latest) candidates.value = []
    }
  }

  watch(cardQuery, (text) => {
    cancel()
    if (text === null) {
      candidates.value = []
      return
    }
    const request = latest
    timer = setTimeout(() => {
      timer = null
      void search(text, request)
    }, CARD_SEARCH_DEBOUNCE_MS)
  })
  onScopeDispose(cancel)

  return { candidates }
}
