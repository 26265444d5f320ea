import { describe, expect, it } from 'vitest'
import {
  buildWaveform,
  dbToLevel,
  getVoiceFileInfo,
  mapMediaError,
  validateRecording,
  voiceDurationSeconds,
  VoiceError,
} from '@/utils/voice'

function domError(name: string, message = 'x'): Error {
  const e = new Error(message)
  e.name = name
  return e
}

describe('validateRecording', () => {
  const blob = new Blob(['x'])
  it.each([
    ['neither path nor blob', { duration: 100, size: 10 }, 'unreadable'],
    ['0.4 s (checked before the size)', { blob, duration: 400, size: 10 }, 'too-short'],
    ['300 bytes', { blob, duration: 2000, size: 300 }, 'empty'],
    ['a native file that is too short', { path: '/a.m4a', duration: 499, size: 5000 }, 'too-short'],
  ])('refuses %s', (_, recording, code) => {
    expect(() => validateRecording(recording)).toThrow(expect.objectContaining({ name: 'VoiceError', code }))
  })

  it('accepts 0.5 s of 512 bytes', () => {
    expect(() => validateRecording({ blob, duration: 500, size: 512 })).not.toThrow()
  })
})

describe('voiceDurationSeconds', () => {
  it.each([
    [400, 1],
    [1499, 1],
    [1500, 2],
    [7300, 7],
    [400000, 300],
    [0, 1],
  ])('%i ms -> %i s', (ms, s) => expect(voiceDurationSeconds(ms)).toBe(s))
})

describe('buildWaveform', () => {
  it('keeps one value per sample for the first 60 of 73 samples, the loudest exactly 1', () => {
    const samples = Array.from({ length: 73 }, (_, i) => (i === 30 ? 0.8 : 0.2))
    const wave = buildWaveform(samples)
    expect(wave).toHaveLength(60)
    expect(wave[30]).toBe(1)
    expect(wave[0]).toBeCloseTo(0.25)
    expect(Math.max(...wave)).toBe(1)
  })

  it('gives as many values as samples below 60', () => {
    const wave = buildWaveform(Array.from({ length: 20 }, (_, i) => i / 20))
    expect(wave).toHaveLength(20)
    expect(wave[19]).toBe(1)
    expect(wave[0]).toBe(0)
  })

  it('averages buckets of 2 for 120 samples, and is flat but finite for silence', () => {
    const wave = buildWaveform(Array.from({ length: 121 }, (_, i) => (i % 2 ? 1 : 0)))
    expect(wave).toHaveLength(60)
    expect(new Set(wave)).toEqual(new Set([1]))
    expect(buildWaveform([0, 0, 0])).toEqual([0, 0, 0])
    expect(buildWaveform([])).toEqual([])
  })
})

describe('dbToLevel and mapMediaError', () => {
  it.each([
    [0, 0],
    [-1, 0],
    [1, 1],
    [0.00316, 0],
    [0.1, 0.6],
    [2, 1],
  ])('dbToLevel(%f) = %f', (a, level) => expect(dbToLevel(a)).toBeCloseTo(level, 2))

  it.each([
    ['NotAllowedError', 'permission-denied'],
    ['SecurityError', 'permission-denied'],
    ['PermissionDeniedError', 'permission-denied'],
    ['NotFoundError', 'no-microphone'],
    ['OverconstrainedError', 'no-microphone'],
    ['NotReadableError', 'record-failed'],
  ])('%s -> %s', (name, code) => {
    const err = mapMediaError(domError(name, 'device said no'))
    expect(err).toBeInstanceOf(VoiceError)
    expect(err).toMatchObject({ code, message: `${name}: device said no` })
  })

  it('uses the text of an error without a name', () => {
    expect(mapMediaError('boom')).toMatchObject({ code: 'record-failed', message: 'boom' })
  })
})

describe('getVoiceFileInfo', () => {
  it.each([
    ['https://h/media/a.OGG?sig=1#t', 'voice.ogg', 'audio/ogg'],
    ['https://h/media/a.aac', 'voice.m4a', 'audio/mp4'],
    ['http://localhost:8080/media/v1.webm', 'voice.webm', 'audio/webm'],
    ['https://h/media/a.opus', 'voice.opus', 'audio/ogg'],
    ['https://h/media/a.mp3', 'voice.mp3', 'audio/mpeg'],
    ['https://h/media/noextension', 'voice.m4a', 'audio/mp4'],
  ])('%s', (url, name, mimeType) => expect(getVoiceFileInfo(url)).toEqual({ name, mimeType }))
})
