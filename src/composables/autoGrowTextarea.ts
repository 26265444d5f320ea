// A text area that grows with its text up to 112 px, then scrolls. It reports
// whether it holds more than one line, and calls back when its height changed.
import { nextTick, onActivated, onMounted, readonly, ref, watch, type Ref, type WatchSource } from 'vue'

export const COMPOSER_MAX_HEIGHT_PX = 112
/** Content this much taller than one line counts as several lines. */
const MULTILINE_SLACK_PX = 4

export function useAutoGrowTextarea(
  area: Readonly<Ref<HTMLTextAreaElement | null>>,
  text: WatchSource<string>,
  onGrow: () => void = () => {},
) {
  const multiline = ref(false)
  let baseHeight = 0

  /** Returns whether the height changed. */
  function resize(): boolean {
    const el = area.value
    if (!el) return false
    const before = el.style.height
    el.style.height = 'auto'
    const content = el.scrollHeight
    if (content === 0) {
      // Not laid out (hidden): keep what it had.
      el.style.height = before
      return false
    }
    if (baseHeight === 0) baseHeight = content
    el.style.height = `${Math.min(content, COMPOSER_MAX_HEIGHT_PX)}px`
    multiline.value = content > baseHeight + MULTILINE_SLACK_PX
    const changed = el.style.height !== before
    if (changed) onGrow()
    return changed
  }

  onMounted(resize)
  onActivated(resize)
  watch(text, () => void nextTick(resize))

  return { multiline: readonly(multiline), resize }
}
