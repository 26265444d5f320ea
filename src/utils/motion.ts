// What the device and the user's system settings say through media queries:
// less motion asked for, and the kind of pointer.

/** Whether the media query matches; false where media queries are unavailable. */
export function mediaQueryMatches(query: string): boolean {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return false
  try {
    return window.matchMedia(query).matches
  } catch {
    return false
  }
}

export function prefersReducedMotion(): boolean {
  return mediaQueryMatches('(prefers-reduced-motion: reduce)')
}
