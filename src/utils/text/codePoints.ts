// Lengths of text as people count them: Unicode code points, not UTF-16 units.

export function countCodePoints(text: string): number {
  let n = 0
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i)
    // A high surrogate followed by a low one is one code point.
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1)
      if (d >= 0xdc00 && d <= 0xdfff) i++
    }
    n++
  }
  return n
}

/** The text cut to at most `max` code points (never inside a surrogate pair). */
export function limitCodePoints(text: string, max: number): string {
  if (text.length <= max) return text
  let n = 0
  for (let i = 0; i < text.length; i++) {
    if (n === max) return text.slice(0, i)
    const c = text.charCodeAt(i)
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1)
      if (d >= 0xdc00 && d <= 0xdfff) i++
    }
    n++
  }
  return text
}
