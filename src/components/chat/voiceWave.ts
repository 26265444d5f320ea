// The recording strip's level bars: the latest samples, padded at the front
// with silent bars, each at least 12 % high so silence still shows a line.

export const VOICE_WAVE_MIN_PERCENT = 12

export function waveBarHeights(samples: readonly number[], bars: number): number[] {
  const recent = samples.slice(-bars)
  const padded = [...Array<number>(Math.max(0, bars - recent.length)).fill(0), ...recent]
  return padded.map((s) => VOICE_WAVE_MIN_PERCENT + Math.min(1, Math.max(0, s)) * (100 - VOICE_WAVE_MIN_PERCENT))
}

/** "01:05": whole seconds of a recording, minutes and seconds with two digits each. */
export function formatRecordingTime(durationMs: number): string {
  const total = Math.max(0, Math.floor(durationMs / 1000))
  const pad = (n: number) => String(n).padStart(2, '0')
  return `${pad(Math.floor(total / 60))}:${pad(total % 60)}`
}
