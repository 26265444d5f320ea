#!/usr/bin/env node
// Synthesises the page's sounds: fifteen notification sounds and the two call
// rings, as 16-bit PCM mono WAV files at 44.1 kHz. The output is committed under
// public/sounds/ (Vite copies it to dist/sounds/, and the shell embeds dist/);
// run this again after changing a sound:
//   node scripts/make-sounds.mjs [output folder, default public/sounds]
// Everything is computed from fixed numbers (the pluck's noise comes from a
// seeded generator), so the same script always writes the same bytes.
import { mkdirSync, writeFileSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const RATE = 44100
const PEAK = 0.7 // about -3 dBFS
const LOUDNESS = 0.2 // RMS ceiling, so sustained beeps are no louder than the bells

// --- building blocks --------------------------------------------------------------

function buffer(seconds) {
  return new Float64Array(Math.round(seconds * RATE))
}

/** Adds a note: partials [ratio, gain], an attack in seconds and an exponential decay time. */
function note(out, { at = 0, freq, partials = [[1, 1]], attack = 0.005, decay = 0.3, gain = 1, length, tremolo }) {
  const start = Math.round(at * RATE)
  const end = Math.min(out.length, length === undefined ? out.length : start + Math.round(length * RATE))
  for (let i = start; i < end; i++) {
    const t = (i - start) / RATE
    const env = Math.min(1, t / attack) * Math.exp(-t / decay)
    const trem = tremolo ? 1 - tremolo.depth * (0.5 - 0.5 * Math.cos(2 * Math.PI * tremolo.rate * t)) : 1
    let v = 0
    for (const [ratio, g] of partials) v += g * Math.sin(2 * Math.PI * freq * ratio * t)
    out[i] += gain * env * trem * v
  }
}

/** A pitch glide with a smooth envelope. */
function glide(out, { at = 0, from, to, length, gain = 1 }) {
  const start = Math.round(at * RATE)
  const n = Math.round(length * RATE)
  let phase = 0
  for (let k = 0; k < n && start + k < out.length; k++) {
    const x = k / n
    const freq = from * Math.pow(to / from, x)
    phase += (2 * Math.PI * freq) / RATE
    out[start + k] += gain * Math.sin(Math.PI * x) ** 2 * Math.sin(phase)
  }
}

/** A plucked string (Karplus-Strong) with a seeded noise burst. */
function pluck(out, { at = 0, freq, gain = 1, damping = 0.996, seed = 1 }) {
  const period = Math.round(RATE / freq)
  const ring = new Float64Array(period)
  let state = seed >>> 0 || 1
  for (let i = 0; i < period; i++) {
    state = (state * 1664525 + 1013904223) >>> 0
    ring[i] = state / 2 ** 31 - 1
  }
  const start = Math.round(at * RATE)
  for (let i = start, k = 0; i < out.length; i++, k++) {
    const a = ring[k % period]
    const b = ring[(k + 1) % period]
    ring[k % period] = damping * 0.5 * (a + b)
    out[i] += gain * a
  }
}

/** A short, soft-edged tone burst (a simple electronic beep). */
function beep(out, { at, freq, length, gain = 1 }) {
  note(out, {
    at,
    freq,
    length,
    partials: [
      [1, 1],
      [3, 0.12],
    ],
    attack: 0.004,
    decay: 10,
    gain,
  })
  const end = Math.round((at + length) * RATE)
  const fade = Math.round(0.006 * RATE)
  for (let k = 0; k < fade; k++) {
    const i = end - fade + k
    if (i >= 0 && i < out.length) out[i] *= 1 - k / fade
  }
}

function finish(samples) {
  let peak = 0
  let power = 0
  for (const v of samples) {
    peak = Math.max(peak, Math.abs(v))
    power += v * v
  }
  const rms = Math.sqrt(power / samples.length)
  const scale = peak > 0 ? Math.min(PEAK / peak, LOUDNESS / rms) : 0
  const fadeIn = Math.round(0.002 * RATE)
  const fadeOut = Math.round(0.01 * RATE)
  const n = samples.length
  for (let i = 0; i < n; i++) {
    let g = scale
    if (i < fadeIn) g *= i / fadeIn
    if (i >= n - fadeOut) g *= (n - 1 - i) / fadeOut
    samples[i] *= g
  }
  return samples
}

// --- the sounds -------------------------------------------------------------------

const BELL = [
  [1, 1],
  [2.76, 0.35],
  [5.4, 0.12],
  [8.93, 0.05],
]
const MARIMBA = [
  [1, 1],
  [3.93, 0.25],
  [9.2, 0.06],
]

export const SOUNDS = {
  chime() {
    const s = buffer(1.0)
    note(s, { freq: 1046.5, partials: BELL, decay: 0.35 })
    note(s, { at: 0.12, freq: 1318.5, partials: BELL, decay: 0.4, gain: 0.8 })
    return s
  },
  marimba() {
    const s = buffer(0.55)
    note(s, { freq: 523.25, partials: MARIMBA, decay: 0.12 })
    note(s, { at: 0.11, freq: 783.99, partials: MARIMBA, decay: 0.14 })
    return s
  },
  ping() {
    const s = buffer(0.35)
    note(s, {
      freq: 1567.98,
      partials: [
        [1, 1],
        [2, 0.1],
      ],
      decay: 0.08,
    })
    return s
  },
  pluck() {
    const s = buffer(0.5)
    pluck(s, { freq: 392, seed: 7 })
    return s
  },
  harp() {
    const s = buffer(1.1)
    ;[523.25, 659.25, 783.99, 1046.5].forEach((freq, i) =>
      pluck(s, { at: i * 0.08, freq, seed: 11 + i, damping: 0.997, gain: 0.8 }),
    )
    return s
  },
  chord() {
    const s = buffer(0.9)
    for (const freq of [392, 493.88, 587.33])
      note(s, {
        freq,
        partials: [
          [1, 1],
          [2, 0.2],
        ],
        attack: 0.03,
        decay: 0.3,
      })
    return s
  },
  vibe() {
    const s = buffer(1.1)
    note(s, {
      freq: 659.25,
      partials: [
        [1, 1],
        [4, 0.08],
      ],
      decay: 0.45,
      tremolo: { rate: 6, depth: 0.45 },
    })
    return s
  },
  soft() {
    const s = buffer(0.6)
    note(s, {
      freq: 440,
      partials: [
        [1, 1],
        [2, 0.05],
      ],
      attack: 0.06,
      decay: 0.18,
    })
    return s
  },
  calm() {
    const s = buffer(1.0)
    note(s, { freq: 659.25, attack: 0.05, decay: 0.22, gain: 0.8 })
    note(s, { at: 0.22, freq: 523.25, attack: 0.06, decay: 0.3 })
    return s
  },
  bloop() {
    const s = buffer(0.25)
    glide(s, { from: 280, to: 900, length: 0.2 })
    return s
  },
  sparkle() {
    const s = buffer(0.7)
    ;[1318.5, 1567.98, 1975.53, 2637.02].forEach((freq, i) =>
      note(s, { at: i * 0.06, freq, partials: BELL, decay: 0.12, gain: 0.6 }),
    )
    return s
  },
  tap() {
    const s = buffer(0.25)
    note(s, {
      freq: 1200,
      partials: [
        [1, 1],
        [2.3, 0.4],
      ],
      attack: 0.001,
      decay: 0.025,
    })
    note(s, {
      at: 0.09,
      freq: 1000,
      partials: [
        [1, 1],
        [2.3, 0.4],
      ],
      attack: 0.001,
      decay: 0.02,
      gain: 0.7,
    })
    return s
  },
  beep() {
    const s = buffer(0.4)
    beep(s, { at: 0, freq: 1000, length: 0.12 })
    beep(s, { at: 0.2, freq: 1000, length: 0.12 })
    return s
  },
  synth() {
    const s = buffer(0.6)
    const saw = [1, 2, 3, 4, 5].map((k) => [k, 0.6 / k])
    note(s, { freq: 329.63, partials: saw, attack: 0.01, decay: 0.12 })
    note(s, { at: 0.15, freq: 493.88, partials: saw, attack: 0.01, decay: 0.18 })
    return s
  },
  alert() {
    const s = buffer(0.8)
    ;[880, 1108.73, 1318.5].forEach((freq, i) => beep(s, { at: i * 0.2, freq, length: 0.14, gain: 0.9 }))
    return s
  },
  // The call rings are about a tenth of a second and play in a loop: a two-tone
  // trill for an incoming call, a soft pulse while calling out.
  incoming() {
    const s = buffer(0.1)
    note(s, {
      freq: 440,
      partials: [
        [1, 1],
        [480 / 440, 1],
      ],
      attack: 0.004,
      decay: 10,
      tremolo: { rate: 20, depth: 0.8 },
    })
    return s
  },
  outgoing() {
    const s = buffer(0.1)
    note(s, { freq: 425, partials: [[1, 1]], attack: 0.02, decay: 0.05 })
    return s
  },
}

/** The 16-bit PCM mono WAV file of the samples. */
export function encodeWav(samples) {
  const bytes = Buffer.alloc(44 + samples.length * 2)
  bytes.write('RIFF', 0, 'ascii')
  bytes.writeUInt32LE(36 + samples.length * 2, 4)
  bytes.write('WAVE', 8, 'ascii')
  bytes.write('fmt ', 12, 'ascii')
  bytes.writeUInt32LE(16, 16) // chunk size
  bytes.writeUInt16LE(1, 20) // PCM
  bytes.writeUInt16LE(1, 22) // mono
  bytes.writeUInt32LE(RATE, 24)
  bytes.writeUInt32LE(RATE * 2, 28) // byte rate
  bytes.writeUInt16LE(2, 32) // block align
  bytes.writeUInt16LE(16, 34) // bits per sample
  bytes.write('data', 36, 'ascii')
  bytes.writeUInt32LE(samples.length * 2, 40)
  samples.forEach((v, i) => bytes.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(v * 32767))), 44 + i * 2))
  return bytes
}

export function writeSounds(folder) {
  mkdirSync(folder, { recursive: true })
  for (const [name, make] of Object.entries(SOUNDS))
    writeFileSync(join(folder, `${name}.wav`), encodeWav(finish(make())))
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = join(dirname(fileURLToPath(import.meta.url)), '..')
  writeSounds(resolve(process.argv[2] ?? join(root, 'public', 'sounds')))
}
