// How a voice note's waveform shows its progress: bars wholly behind the
// position in the accent colour, bars ahead muted, and the bar under the
// position split by a hard edge.

/** Progress 0..1 of a note: nothing without a duration or when it is not the one playing. */
export function voiceProgress(current: boolean, time: number, duration: number | null | undefined): number {
  if (!current || !duration || duration <= 0) return 0
  return Math.min(1, Math.max(0, time / duration))
}

/** The played share of bar `i` of `n` in percent: 100 behind the position, 0 ahead. */
export function barPlayedPercent(i: number, n: number, progress: number): number {
  if (progress >= (i + 1) / n) return 100
  if (progress <= i / n) return 0
  return (progress - i / n) * n * 100
}

/** A bar's height in percent: the level, never under 20 % so silence stays visible. */
export function barHeightPercent(value: number): number {
  return Math.max(20, Math.min(1, Math.max(0, value)) * 100)
}
