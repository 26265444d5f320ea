// @vitest-environment node
// The page's sound files: what scripts/make-sounds.mjs writes is what is
// committed, and every file is the format and length the page expects.
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { afterAll, describe, expect, it } from 'vitest'
import { NOTIFICATION_SOUNDS } from '../../src/services/sounds'

const committed = resolve(process.cwd(), 'public/sounds')
const fresh = mkdtempSync(join(tmpdir(), 'orvendal-sounds-'))
afterAll(() => rmSync(fresh, { recursive: true, force: true }))

function header(file: string) {
  const b = readFileSync(join(committed, file))
  return {
    riff: b.toString('ascii', 0, 4) + b.toString('ascii', 8, 12),
    format: b.readUInt16LE(20),
    channels: b.readUInt16LE(22),
    rate: b.readUInt32LE(24),
    bits: b.readUInt16LE(34),
    seconds: b.readUInt32LE(40) / 2 / 44100,
  }
}

describe('sound files', () => {
  const expected = [...NOTIFICATION_SOUNDS.flatMap((s) => (s.file ? [s.file] : [])), 'incoming.wav', 'outgoing.wav']

  it('are the seventeen the page serves, as the script makes them', () => {
    execFileSync(process.execPath, [resolve(process.cwd(), 'scripts/make-sounds.mjs'), fresh])
    expect(readdirSync(committed).sort()).toEqual([...expected].sort())
    for (const file of expected)
      expect(readFileSync(join(fresh, file)).equals(readFileSync(join(committed, file)))).toBe(true)
  })

  it.each(expected)('%s is 16-bit mono PCM at 44.1 kHz of the right length', (file) => {
    const h = header(file)
    expect([h.riff, h.format, h.channels, h.rate, h.bits]).toEqual(['RIFFWAVE', 1, 1, 44100, 16])
    if (file === 'incoming.wav' || file === 'outgoing.wav') expect(h.seconds).toBeCloseTo(0.1, 2)
    else {
      expect(h.seconds).toBeGreaterThanOrEqual(0.25)
      expect(h.seconds).toBeLessThanOrEqual(1.1)
    }
  })
})
