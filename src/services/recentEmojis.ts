// The emoji the user reacted with most recently (newest first), kept for the
// picker's "Recently used" row and stored as a JSON array of emoji.
import { readonly, ref, type Ref } from 'vue'
import { findEmoji } from '@/utils/text/emoji'
import { STORAGE_KEYS, getStoredValue, setStoredValue } from './storage'

export const RECENT_EMOJIS_MAX = 8

const recent = ref<string[]>([])
let loading: Promise<void> | null = null

/** Known emoji only, each once, at most the list's length. */
function cleanList(values: readonly unknown[]): string[] {
  const out: string[] = []
  for (const v of values) {
    if (out.length >= RECENT_EMOJIS_MAX) break
    if (typeof v === 'string' && findEmoji(v) && !out.includes(v)) out.push(v)
  }
  return out
}

async function readStored(): Promise<void> {
  let parsed: unknown
  try {
    parsed = JSON.parse((await getStoredValue(STORAGE_KEYS.recentEmojis)) ?? 'null')
  } catch {
    return
  }
  if (!Array.isArray(parsed)) return
  // Emoji remembered before the stored list arrived stay in front.
  const stored = cleanList(parsed).filter((e) => !recent.value.includes(e))
  recent.value = [...recent.value, ...stored].slice(0, RECENT_EMOJIS_MAX)
}

/** Reads the stored list once per page. */
export function loadRecentEmojis(): Promise<void> {
  loading ??= readStored()
  return loading
}

export function useRecentEmojis(): Readonly<Ref<readonly string[]>> {
  return readonly(recent)
}

export function rememberRecentEmoji(emoji: string): void {
  if (!findEmoji(emoji)) return
  recent.value = [emoji, ...recent.value.filter((e) => e !== emoji)].slice(0, RECENT_EMOJIS_MAX)
  // Stored only once the stored list has been read and merged behind the new
  // entry, so an early reaction does not overwrite the user's history.
  void loadRecentEmojis()
    .then(() => setStoredValue(STORAGE_KEYS.recentEmojis, JSON.stringify(recent.value)))
    .catch(() => {
      // The list still holds for this page; the next reaction tries again.
    })
}

/** Test hook: an empty list, not yet loaded. @internal */
export function resetRecentEmojis(): void {
  recent.value = []
  loading = null
}
