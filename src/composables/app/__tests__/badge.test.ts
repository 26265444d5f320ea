import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { BADGE_DEBOUNCE_MS, createDebouncedBadge } from '../badge'

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

it('sets the badge once, to the last total, after a burst of changes', async () => {
  const setBadge = vi.fn()
  const badge = createDebouncedBadge(setBadge)
  for (let total = 1; total <= 30; total++) {
    badge.push(total)
    await vi.advanceTimersByTimeAsync(BADGE_DEBOUNCE_MS / 30)
  }
  expect(setBadge).not.toHaveBeenCalled()
  await vi.advanceTimersByTimeAsync(BADGE_DEBOUNCE_MS)
  expect(setBadge).toHaveBeenCalledTimes(1)
  expect(setBadge).toHaveBeenCalledWith(30)
})

it('sets nothing after cancel, and a failing badge call does not throw', async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  const setBadge = vi.fn().mockRejectedValue(new Error('no launcher'))
  const badge = createDebouncedBadge(setBadge)
  badge.push(3)
  badge.cancel()
  await vi.advanceTimersByTimeAsync(BADGE_DEBOUNCE_MS * 2)
  expect(setBadge).not.toHaveBeenCalled()
  badge.push(4)
  await vi.advanceTimersByTimeAsync(BADGE_DEBOUNCE_MS)
  expect(setBadge).toHaveBeenCalledWith(4)
  expect(console.warn).toHaveBeenCalled()
})
