import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, shallowRef } from 'vue'
import { useWorkspacesStore } from '@/stores/workspaces'
import type { CardSearchHit } from '@/types/board'
import type { MentionQuery } from '@/utils/text/completion'
import { CARD_SEARCH_DEBOUNCE_MS, useCardMentionSearch } from '../cardMentionSearch'
import { useMentionComposer } from '../mentionComposer'

const search = vi.hoisted(() => ({
  calls: [] as { query: string; resolve: (v: unknown) => void; reject: (e: unknown) => void }[],
}))
vi.mock('@/api/boards', () => ({
  getBoardCards: (_team: string, query: string) =>
    new Promise((resolve, reject) => search.calls.push({ query, resolve, reject })),
}))

function hit(id: string, title: string): CardSearchHit {
  return { id, title, board_name: 'Roadmap', column_name: 'Doing' }
}

function hashQuery(query: string): MentionQuery {
  return { trigger: '#', query, start: 0, end: query.length + 1 }
}

describe('card search', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    setActivePinia(createPinia())
    useWorkspacesStore().currentId = 't1'
    search.calls = []
  })
  afterEach(() => vi.useRealTimers())

  function start() {
    const query = shallowRef<MentionQuery | null>(null)
    const scope = effectScope()
    const result = scope.run(() => useCardMentionSearch(query))!
    return { query, scope, candidates: result.candidates }
  }

  async function settle(): Promise<void> {
    await nextTick()
    await vi.advanceTimersByTimeAsync(0)
  }

  it('asks 200 ms after the query last changed, once', async () => {
    const s = start()
    s.query.value = hashQuery('r')
    await settle()
    await vi.advanceTimersByTimeAsync(CARD_SEARCH_DEBOUNCE_MS - 1)
    s.query.value = hashQuery('ro ')
    await settle()
    await vi.advanceTimersByTimeAsync(CARD_SEARCH_DEBOUNCE_MS - 1)
    expect(search.calls).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(search.calls.map((c) => c.query)).toEqual(['ro'])
    search.calls[0]!.resolve({ cards: [hit('k1', 'Road map')] })
    await settle()
    expect(s.candidates.value).toEqual([{ kind: 'card', card_id: 'k1', label: 'Road map', hint: 'Roadmap · Doing' }])
    s.scope.stop()
  })

  it('an older answer arriving after a newer one never replaces it', async () => {
    const s = start()
    s.query.value = hashQuery('ro')
    await settle()
    await vi.advanceTimersByTimeAsync(CARD_SEARCH_DEBOUNCE_MS)
    s.query.value = hashQuery('road')
    await settle()
    await vi.advanceTimersByTimeAsync(CARD_SEARCH_DEBOUNCE_MS)
    const [older, newer] = search.calls
    newer!.resolve({ cards: [hit('k2', 'Road trip')] })
    await settle()
    older!.resolve({ cards: [hit('k1', 'Robots')] })
    await settle()
    expect(s.candidates.value.map((c) => c.card_id)).toEqual(['k2'])
    s.scope.stop()
  })

  it.each<[string, (s: ReturnType<typeof start>) => void, string[]]>([
    ['the query changed while it was asked', (s) => (s.query.value = { ...hashQuery('ro'), query: 'rob' }), []],
    ['the "#" query ended', (s) => (s.query.value = null), []],
  ])('an answer is dropped when %s', async (_name, change, ids) => {
    const s = start()
    s.query.value = hashQuery('ro')
    await settle()
    await vi.advanceTimersByTimeAsync(CARD_SEARCH_DEBOUNCE_MS)
    change(s)
    await settle()
    search.calls[0]!.resolve({ cards: [hit('k1', 'Robots')] })
    await settle()
    expect(s.candidates.value.map((c) => c.card_id)).toEqual(ids)
    s.scope.stop()
  })

  it('a failure leaves no cards, and an "@" query asks nothing', async () => {
    const s = start()
    s.query.value = { trigger: '@', query: '', start: 0, end: 1 }
    await settle()
    await vi.advanceTimersByTimeAsync(CARD_SEARCH_DEBOUNCE_MS)
    expect(search.calls).toEqual([])
    s.query.value = hashQuery('')
    await settle()
    await vi.advanceTimersByTimeAsync(CARD_SEARCH_DEBOUNCE_MS)
    search.calls[0]!.reject(new Error('offline'))
    await settle()
    expect(s.candidates.value).toEqual([])
    s.scope.stop()
  })
})

describe('useMentionComposer', () => {
  function composer(canBroadcast = false) {
    return useMentionComposer({
      candidates: [
        { kind: 'user', user_id: 'a', label: 'Ann Le' },
        { kind: 'user', user_id: 'b', label: 'Bo' },
      ],
      canBroadcast,
      everyoneLabel: 'everyone',
      everyoneHint: 'Notify everyone',
    })
  }

  it('a dismissed query stays closed until the text changes', () => {
    const m = composer()
    m.syncCaret('@a', 2)
    expect(m.isOpen.value).toBe(true)
    m.dismiss()
    m.syncCaret('@a', 2)
    expect(m.isOpen.value).toBe(false)
    m.applyEdit('@a', '@an')
    m.syncCaret('@an', 3)
    expect(m.isOpen.value).toBe(true)
  })

  it('the text an insertion made does not shift the spans a second time', () => {
    const m = composer()
    m.syncCaret('x @b', 4)
    const out = m.select('x @b')!
    expect(out).toEqual({ text: 'x @Bo ', caret: 6 })
    m.applyEdit('x @b', out.text)
    expect(m.mentions.value).toEqual([{ kind: 'user', user_id: 'b', start_offset: 2, length: 3 }])
    // A trigger inside the mention starts no query.
    m.syncCaret(out.text, 3)
    expect(m.active.value).toBeNull()
    m.applyEdit(out.text, `!${out.text}`)
    expect(m.mentions.value[0]!.start_offset).toBe(3)
  })

  it('the same query found again (a key-up, a click in place) keeps the list and its highlight', () => {
    const m = composer(true)
    m.syncCaret('hi @', 4)
    m.hover(2)
    const shown = m.suggestions.value
    m.syncCaret('hi @ and more', 4)
    expect(m.suggestions.value).toBe(shown)
    expect(m.activeIndex.value).toBe(2)
    m.syncCaret('hi @b', 5)
    expect(m.suggestions.value.map((c) => c.label)).toEqual(['Bo'])
    expect(m.activeIndex.value).toBe(0)
  })

  it('closes while an input method composes', () => {
    const m = composer(true)
    m.setComposing(true)
    m.syncCaret('@', 1)
    expect(m.isOpen.value).toBe(false)
    m.setComposing(false)
    m.syncCaret('@', 1)
    expect(m.suggestions.value.map((c) => c.kind)).toEqual(['everyone', 'user', 'user'])
  })
})
