// Emoji completion for a text field: the ":" query at the caret and the emoji
// whose name (or a word of it) starts with it, the user's recent emoji first.
import { computed, readonly, ref, shallowRef } from 'vue'
import { loadRecentEmojis, useRecentEmojis } from '@/services/recentEmojis'
import { ALL_EMOJIS, findEmoji, type EmojiEntry } from '@/utils/text/emoji'
import {
  emojiCandidates,
  findEmojiQuery,
  rankEmojiCandidates,
  replaceEmojiQuery,
  sameQuery,
  type EmojiQuery,
  type TextWithCaret,
} from '@/utils/text/completion'
import { wrapIndex, type CompletionKey } from './mentionComposer'

export function useEmojiComposer() {
  void loadRecentEmojis()
  const recent = useRecentEmojis()
  const active = shallowRef<EmojiQuery | null>(null)
  const activeIndex = ref(0)
  // Set by the arrow keys: Enter after a bare ":" sends unless the user picked a row.
  let navigated = false
  let composing = false
  let dismissed: EmojiQuery | null = null

  const candidates = computed(() => emojiCandidates(recent.value, ALL_EMOJIS, findEmoji))
  const suggestions = computed<EmojiEntry[]>(() =>
    active.value ? rankEmojiCandidates(candidates.value, active.value.query) : [],
  )
  const isOpen = computed(() => active.value !== null && suggestions.value.length > 0)

  function close(): void {
    active.value = null
    activeIndex.value = 0
    navigated = false
  }

  function syncCaret(text: string, caret: number | null): void {
    if (composing || caret === null) {
      close()
      return
    }
    const q = findEmojiQuery(text, caret)
    if (sameQuery(q, dismissed)) return
    dismissed = null
    const prev = active.value
    // The same query again (key-up, a click at the same place): nothing to rank or draw again.
    if (sameQuery(prev, q)) return
    activeIndex.value = 0
    navigated = false
    active.value = q
  }

  function setComposing(on: boolean): void {
    composing = on
    if (on) close()
  }

  function select(text: string, index = activeIndex.value): TextWithCaret | null {
    const q = active.value
    const entry = suggestions.value[index]
    if (!q || !entry) return null
    const result = replaceEmojiQuery(text, q, entry.emoji)
    if (result) close()
    return result
  }

  function dismiss(): void {
    dismissed = active.value
    close()
  }

  function clearDismissal(): void {
    dismissed = null
  }

  function onKeydown(e: CompletionKey): boolean {
    if (!isOpen.value) return false
    const count = suggestions.value.length
    switch (e.key) {
      case 'ArrowDown':
      case 'ArrowUp':
        activeIndex.value = wrapIndex(activeIndex.value, e.key === 'ArrowDown' ? 1 : -1, count)
        navigated = true
        return true
      case 'Tab':
        return true
      case 'Enter':
        return active.value!.query !== '' || navigated
      case 'Escape':
        dismiss()
        return true
      default:
        return false
    }
  }

  function reset(): void {
    dismissed = null
    close()
  }

  function hover(index: number): void {
    activeIndex.value = index
  }

  return {
    active: readonly(active),
    activeIndex: readonly(activeIndex),
    suggestions,
    isOpen,
    syncCaret,
    setComposing,
    select,
    onKeydown,
    dismiss,
    clearDismissal,
    reset,
    close,
    hover,
  }
}

export type EmojiComposer = ReturnType<typeof useEmojiComposer>
