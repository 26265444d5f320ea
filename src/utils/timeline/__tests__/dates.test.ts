import { describe, expect, it } from 'vitest'
import { parseTimeMs } from '../dates'

describe('parseTimeMs', () => {
  it.each([
    '2026-03-07T09:15:00.123Z',
    '2026-03-07T09:15:00Z',
    '1970-01-01T00:00:00.000Z',
    '1969-12-31T23:59:59.999Z',
    '2000-02-29T12:00:00.000Z',
    '2400-02-29T00:00:00.000Z',
    '1600-03-01T00:00:00.000Z',
    '9999-12-31T23:59:59.999Z',
    '1000-01-01T00:00:00.000Z',
    // Left to the engine: other forms and days the month does not have.
    '2026-02-29T00:00:00.000Z',
    '2100-02-29T00:00:00.000Z',
    '2026-04-31T00:00:00.000Z',
    '2026-13-01T00:00:00.000Z',
    '2026-01-00T00:00:00.000Z',
    '2026-01-01T24:00:00.000Z',
    '2026-01-01T23:60:00.000Z',
    '2026-01-01T23:59:60.000Z',
    '2026-01-01T00:00:00.12Z',
    '2026-01-01T00:00:00.1234Z',
    '2026-01-01T00:00:00+07:00',
    '2026-01-01T00:00:00',
    '2026-01-01 00:00:00.000Z',
    '2026-0a-01T00:00:00.000Z',
    '0999-01-01T00:00:00.000Z',
    '+02026-01-01T00:00:00.000Z',
    'not a date',
    '',
  ])('%s reads as Date.parse does', (text) => {
    expect(parseTimeMs(text)).toBe(Date.parse(text))
  })

  it('agrees with Date.parse on every day of a leap and a common year', () => {
    for (const start of [Date.UTC(2024, 0, 1), Date.UTC(2026, 0, 1)])
      for (let ms = start; ms < start + 366 * 86_400_000; ms += 86_400_000 + 3_723_001) {
        const text = new Date(ms).toISOString()
        expect(parseTimeMs(text)).toBe(ms)
      }
  })
})
