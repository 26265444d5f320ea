// The faces the timeline draws its text in, looked up once ahead of the first
// conversation.
//
// The first text a page lays out in a size, weight or family it has not shown
// before makes the engine ask the system for that face (and for the fallback
// faces of Khmer, Chinese and emoji in it). In Chromium on Linux each such
// question is a round trip to the browser process: a conversation's first
// screen, in about fifteen faces, spent 15 to 25 ms of its first layout waiting
// on them. Laying out one line in each face while the app is idle moves that
// wait out of the opening of a conversation. The list follows the components'
// styles; a face missing from it is only looked up later, at the first layout
// that needs it.

const SANS = 'var(--font-sans)'
const MONO = 'var(--font-mono)'
// The code blocks' own stack (CodeBlock, markdown code); their <code> element
// is in the browser's monospace.
const CODE = "ui-monospace, 'SFMono-Regular', Menlo, Consolas, 'Liberation Mono', monospace"
const BASE = 'var(--text-base)'

/** CSS `font` values of the timeline's text. */
export const TIMELINE_FONTS: readonly string[] = [
  // message text, bold and headings of markdown, mentions
  `var(--weight-regular) ${BASE} ${SANS}`,
  `var(--weight-semibold) ${BASE} ${SANS}`,
  `var(--weight-bold) ${BASE} ${SANS}`,
  `var(--weight-bold) calc(${BASE} * 1.25) ${SANS}`,
  `var(--weight-bold) calc(${BASE} * 1.5) ${SANS}`,
  `italic var(--weight-regular) ${BASE} ${SANS}`,
  // sender names, replies, reactions, threads; avatars' initials
  `var(--weight-regular) var(--text-xs) ${SANS}`,
  `var(--weight-semibold) var(--text-xs) ${SANS}`,
  `var(--weight-bold) var(--text-xs) ${SANS}`,
  // days, the unread mark and tags; the time; code blocks' language
  `var(--weight-semibold) var(--text-2xs) ${SANS}`,
  `var(--weight-regular) var(--text-2xs) ${SANS}`,
  `var(--weight-regular) var(--text-3xs) ${SANS}`,
  `var(--weight-semibold) 0.75rem ${SANS}`,
  // inline code, markdown code, code blocks
  `calc(${BASE} * 0.9) ${MONO}`,
  `calc(${BASE} * 0.875) ${CODE}`,
  `0.8125rem monospace`,
]

// Latin, digits and the scripts whose fallback faces the timeline shows.
const SAMPLE = 'Ag 09:41 \u1780 \u4e2d \u{1F64F}'

/**
 * Lays out one hidden line in each face and removes it again; the engine keeps
 * the faces it found for the page's lifetime.
 */
export function warmTimelineFonts(fonts: readonly string[] = TIMELINE_FONTS, root: Document = document): void {
  const box = root.createElement('div')
  box.setAttribute('aria-hidden', 'true')
  box.style.cssText =
    'position:fixed;top:0;left:0;visibility:hidden;pointer-events:none;contain:strict;width:0;height:0'
  for (const font of fonts) {
    const line = root.createElement('span')
    line.style.font = font
    line.textContent = SAMPLE
    box.append(line)
  }
  root.body.append(box)
  // The one layout this is for.
  void box.offsetWidth
  box.remove()
}
