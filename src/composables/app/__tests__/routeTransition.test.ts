import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import {
  ROUTE_TRANSITION_MS,
  ROUTE_TRANSITION_SLACK_MS,
  beginRouteTransition,
  endRouteTransition,
  waitForRouteTransition,
} from '../routeTransition'

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  endRouteTransition()
  vi.useRealTimers()
})

it('resolves at once when no transition runs', async () => {
  const done = vi.fn()
  void waitForRouteTransition().then(done)
  await vi.advanceTimersByTimeAsync(0)
  expect(done).toHaveBeenCalled()
})

it('resolves the waiters in the order they came when the transition ends', async () => {
  const order: number[] = []
  beginRouteTransition()
  void waitForRouteTransition().then(() => order.push(1))
  void waitForRouteTransition().then(() => order.push(2))
  await vi.advanceTimersByTimeAsync(0)
  expect(order).toEqual([])
  endRouteTransition()
  void waitForRouteTransition().then(() => order.push(3))
  await vi.advanceTimersByTimeAsync(0)
  expect(order).toEqual([1, 2, 3])
})

it('ends on its own when the transition never reports its end; a new begin restarts the time', async () => {
  const done = vi.fn()
  beginRouteTransition()
  void waitForRouteTransition().then(done)
  await vi.advanceTimersByTimeAsync(ROUTE_TRANSITION_MS)
  beginRouteTransition()
  await vi.advanceTimersByTimeAsync(ROUTE_TRANSITION_SLACK_MS + 1)
  expect(done).not.toHaveBeenCalled()
  await vi.advanceTimersByTimeAsync(ROUTE_TRANSITION_MS)
  expect(done).toHaveBeenCalledTimes(1)
})
