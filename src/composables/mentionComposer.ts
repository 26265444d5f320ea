// Mention completion for a text field: the "@" or "#" query at the caret, its
// ranked suggestions, the highlighted row, and the spans of the mentions already
// in the text, kept on the text they point at through every edit.
import { computed, readonly, ref, shallowRef, toRaw, toValue, watch, type MaybeRefOrGetter } from 'vue'
import type { Mention } from '@/types/message'
import {
  findMentionQuery,
  insertMention,
  MENTION_CANDIDATES_MAX,
  prepareMentionsForSend,
  rankMentionCandidates,
  sameQuery,
  shiftMentionsForEdit,
  type MentionCandidate,
  type MentionQuery,
  type TextWithCaret,
} from '@/utils/text/completion'

export interface MentionComposerOptions {
  candidates: MaybeRefOrGetter<readonly MentionCandidate[]>
  /** Cards for a "#" query; hosts without a card search leave it out. */
  cardCandidates?: MaybeRefOrGetter<readonly MentionCandidate[] | undefined>
  canBroadcast?: MaybeRefOrGetter<boolean>
  everyoneLabel: MaybeRefOrGetter<string>
  everyoneHint: MaybeRefOrGetter<string>
}

/** The keys a completion list acts on; the host passes its key event. */
export type CompletionKey = Pick<KeyboardEvent, 'key'>

/** Moves a highlight with wrap-around; `step` is +1 or -1. */
export function wrapIndex(index: number, step: number, count: number): number {
  return count === 0 ? 0 : (index + step + count) % count
}

export function useMentionComposer(options: MentionComposerOptions) {
  const mentions = shallowRef<Mention[]>([])
  const active = shallowRef<MentionQuery | null>(null)
  const activeIndex = ref(0)
  let composing = false
  let dismissed: MentionQuery | null = null
  // The text the last insertion produced: the host's following applyEdit with
  // exactly that text must not shift the spans a second time.
  let inserted: string | null = null

  // The people (and "everyone") with their labels lower-cased once, not per keystroke:
  // a large team has thousands.
  const pool = computed<readonly MentionCandidate[]>(() => {
    const people = toRaw(toValue(options.candidates))
    if (!toValue(options.canBroadcast)) return people
    const everyone: MentionCandidate = {
      kind: 'everyone',
      label: toValue(options.everyoneLabel),
      hint: toValue(options.everyoneHint),
    }
    return [everyone, ...people]
  })
  const lowered = computed(() => pool.value.map((c) => c.label.toLowerCase()))
  // Prepared while the page is idle, so the first "@" in a large team does not wait for it.
  if (typeof window !== 'undefined') {
    const idle = window.requestIdleCallback ?? ((run: () => void) => setTimeout(run, 200))
    watch(pool, () => idle(() => void lowered.value), { immediate: true })
  }

  const suggestions = computed<MentionCandidate[]>(() => {
    const q = active.value
    if (!q) return []
    if (q.trigger === '#') return rankMentionCandidates(toValue(options.cardCandidates) ?? [], q.query)
    return rankMentionCandidates(pool.value, q.query, MENTION_CANDIDATES_MAX, lowered.value)
  })
  const isOpen = computed(() => active.value !== null && suggestions.value.length > 0)

  function close(): void {
    active.value = null
    activeIndex.value = 0
  }

  function applyEdit(before: string, after: string): void {
    if (inserted !== null && after === inserted) {
      inserted = null
      return
    }
    inserted = null
    dismissed = null
    mentions.value = shiftMentionsForEdit(mentions.value, before, after)
  }

  function syncCaret(text: string, caret: number | null): void {
    if (composing || caret === null) {
      close()
      return
    }
    let q = findMentionQuery(text, caret)
    // A trigger inside an existing mention (its own "@") starts nothing.
    if (q && mentions.value.some((m) => m.start_offset <= q!.start && q!.start < m.start_offset + m.length)) q = null
    if (sameQuery(q, dismissed)) return
    dismissed = null
    const prev = active.value
    // The same query again (key-up, a click at the same place): nothing to rank or draw again.
    if (sameQuery(prev, q)) return
    activeIndex.value = 0
    active.value = q
  }

  function setComposing(on: boolean): void {
    composing = on
    if (on) close()
  }

  function select(text: string, index = activeIndex.value): TextWithCaret | null {
    const q = active.value
    const candidate = suggestions.value[index]
    if (!q || !candidate) return null
    const result = insertMention(text, q, candidate, mentions.value)
    mentions.value = result.mentions
    inserted = result.text
    close()
    return { text: result.text, caret: result.caret }
  }

  function dismiss(): void {
    dismissed = active.value
    close()
  }

  function onKeydown(e: CompletionKey): boolean {
    if (!isOpen.value) return false
    const count = suggestions.value.length
    switch (e.key) {
      case 'ArrowDown':
        activeIndex.value = wrapIndex(activeIndex.value, 1, count)
        return true
      case 'ArrowUp':
        activeIndex.value = wrapIndex(activeIndex.value, -1, count)
        return true
      case 'Enter':
      case 'Tab':
        return true
      case 'Escape':
        dismiss()
        return true
      default:
        return false
    }
  }

  function payloadFor(text: string): { content: string; mentions: Mention[] } {
    return prepareMentionsForSend(text, mentions.value)
  }

  function reset(): void {
    mentions.value = []
    dismissed = null
    inserted = null
    close()
  }

  /** Takes the spans of a text set from outside (stored notes being edited again). */
  function seed(list: readonly Mention[]): void {
    mentions.value = [...list]
    dismissed = null
    inserted = null
    close()
  }

  function hover(index: number): void {
    activeIndex.value = index
  }

  return {
    mentions: readonly(mentions),
    active: readonly(active),
    activeIndex: readonly(activeIndex),
    suggestions,
    isOpen,
    applyEdit,
    syncCaret,
    setComposing,
    select,
    onKeydown,
    dismiss,
    payloadFor,
    reset,
    seed,
    close,
    hover,
  }
}

export type MentionComposer = ReturnType<typeof useMentionComposer>
