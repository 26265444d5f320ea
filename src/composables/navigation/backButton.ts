// The back action as navigation sees it: the dispatch with its interceptors
// (kept with the core services, which the overlays of the kit use too) and the
// rule that a second back press soon after the first leaves the app.
export * from '@/services/backButton'

export const DOUBLE_BACK_DEBOUNCE_MS = 400
export const DOUBLE_BACK_WINDOW_MS = 2000

export interface DoubleBackOptions {
  onPrompt: () => void
  onExit: () => void
  windowMs?: number
  now?: () => number
}

/**
 * The first press prompts; a second within the window exits. A press within
 * the debounce of the prompt is the same press delivered twice and is ignored.
 */
export function createDoubleBackToExit({
  onPrompt,
  onExit,
  windowMs = DOUBLE_BACK_WINDOW_MS,
  now = Date.now,
}: DoubleBackOptions): () => void {
  let lastPrompt = 0
  return () => {
    const t = now()
    if (lastPrompt !== 0 && t - lastPrompt < DOUBLE_BACK_DEBOUNCE_MS) return
    if (lastPrompt !== 0 && t - lastPrompt <= windowMs) {
      lastPrompt = 0
      onExit()
      return
    }
    lastPrompt = t
    onPrompt()
  }
}
