// Normalises CSS colour texts to "#rrggbb" (alpha dropped).

const NUM = String.raw`(\d*\.?\d+)`
const SEP = String.raw`(?:\s*,\s*|\s+)`
const RGB = new RegExp(String.raw`^rgba?\(\s*${NUM}${SEP}${NUM}${SEP}${NUM}(?:\s*[,/]\s*(\d*\.?\d+%?))?\s*\)$`, 'i')

function hex2(n: number): string {
  return n.toString(16).padStart(2, '0')
}

export function normalizeColor(text: string): string | null {
  const t = text.trim()
  if (t === '') return null
  if (t.startsWith('#')) {
    const digits = t.slice(1)
    if (!/^[0-9a-f]+$/i.test(digits)) return null
    if (digits.length === 3 || digits.length === 4) {
      return ('#' + [...digits.slice(0, 3)].map((d) => d + d).join('')).toLowerCase()
    }
    if (digits.length === 6 || digits.length === 8) return ('#' + digits.slice(0, 6)).toLowerCase()
    return null
  }
  const m = RGB.exec(t)
  if (!m) return null
  const channels = [m[1], m[2], m[3]].map((v) => Math.min(255, Math.max(0, Math.round(Number(v)))))
  return '#' + channels.map(hex2).join('')
}
