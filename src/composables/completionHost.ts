// Wires mention and emoji completion to one text area: spans follow every change
// of the text, both completions follow the caret after each render, the popup of
// the query that starts later is the one shown, and keys go to it first.
import { computed, nextTick, useId, watch, type Ref, type TextareaHTMLAttributes } from 'vue'
import type { TextWithCaret } from '@/utils/text/completion'
import type { EmojiComposer } from './emojiComposer'
import type { MentionComposer } from './mentionComposer'

/** What a key did: taken by a popup, or left to the host (an emoji insertion that failed falls through). */
export type CompletionKeyResult = 'handled' | 'unhandled'

/** The id of a completion list's row, shared by the list and the field that points at it. */
export function completionOptionId(listId: string, index: number): string {
  return `${listId}-${index}`
}

export interface CompletionHostOptions {
  area: Readonly<Ref<HTMLTextAreaElement | null>>
  text: () => string
  setText: (text: string) => void
  mention: MentionComposer
  emoji: EmojiComposer
}

export function useCompletionHost({ area, text, setText, mention, emoji }: CompletionHostOptions) {
  watch(text, (after, before) => {
    mention.applyEdit(before, after)
    emoji.clearDismissal()
    // Typed text is already in the field: follow the caret now, before the host
    // renders, so the new text and its completion list are drawn in one pass
    // rather than two.
    if (area.value?.value === after) syncNow()
  })

  const shown = computed<'mention' | 'emoji' | null>(() => {
    const m = mention.isOpen.value
    const e = emoji.isOpen.value
    if (m && e) return emoji.active.value!.start > mention.active.value!.start ? 'emoji' : 'mention'
    return m ? 'mention' : e ? 'emoji' : null
  })

  // The field is a combobox while a popup shows (a plain text box otherwise):
  // screen readers follow the highlighted row through the option ids.
  const listId = `completion-${useId()}`
  const comboboxAttrs = computed((): TextareaHTMLAttributes => {
    const kind = shown.value
    if (!kind) return {}
    const index = kind === 'mention' ? mention.activeIndex.value : emoji.activeIndex.value
    return {
      role: 'combobox',
      'aria-autocomplete': 'list',
      'aria-expanded': true,
      'aria-controls': listId,
      'aria-activedescendant': completionOptionId(listId, index),
    }
  })

  function syncNow(): void {
    const el = area.value
    if (!el) return
    const caret = el.selectionStart ?? null
    mention.syncCaret(el.value, caret)
    emoji.syncCaret(el.value, caret)
  }

  function sync(): void {
    void nextTick(syncNow)
  }

  function setCaretAfterRender(caret: number): void {
    void nextTick(() => {
      const el = area.value
      if (!el) return
      el.focus()
      el.setSelectionRange(caret, caret)
      syncNow()
    })
  }

  function insert(result: TextWithCaret): void {
    setText(result.text)
    setCaretAfterRender(result.caret)
  }

  function pickMention(index: number): void {
    const r = mention.select(text(), index)
    if (r) insert(r)
  }

  function pickEmoji(index: number): void {
    const r = emoji.select(text(), index)
    if (r) insert(r)
  }

  function onKeydown(e: KeyboardEvent): CompletionKeyResult {
    const insertKey = e.key === 'Enter' || e.key === 'Tab'
    if (shown.value === 'emoji') {
      if (!emoji.onKeydown(e)) return 'unhandled'
      e.preventDefault()
      if (e.key === 'Escape') mention.dismiss()
      if (!insertKey) return 'handled'
      const r = emoji.select(text())
      if (!r) return 'unhandled'
      insert(r)
      return 'handled'
    }
    if (shown.value === 'mention' && mention.onKeydown(e)) {
      e.preventDefault()
      if (e.key === 'Escape') emoji.dismiss()
      if (insertKey) pickMention(mention.activeIndex.value)
      return 'handled'
    }
    return 'unhandled'
  }

  function setComposing(on: boolean): void {
    mention.setComposing(on)
    emoji.setComposing(on)
  }

  function close(): void {
    mention.close()
    emoji.close()
  }

  function dismiss(): void {
    mention.dismiss()
    emoji.dismiss()
  }

  function reset(): void {
    mention.reset()
    emoji.reset()
  }

  return {
    shown,
    listId,
    comboboxAttrs,
    sync,
    setCaretAfterRender,
    insert,
    pickMention,
    pickEmoji,
    onKeydown,
    setComposing,
    close,
    dismiss,
    reset,
  }
}
