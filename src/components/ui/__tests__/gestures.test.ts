import { enableAutoUnmount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { h, nextTick } from 'vue'
import PullToRefresh from '../PullToRefresh.vue'
import ReorderList from '../ReorderList.vue'
import { pullOffset } from '../gestures'
import { mountKit, setWideLayout, touch } from './kit'

enableAutoUnmount(afterEach)
beforeEach(() => setWideLayout(false))
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('pull to refresh', () => {
  function pullable(onRefresh: () => Promise<unknown>) {
    const wrapper = mountKit(PullToRefresh, { props: { onRefresh }, slots: { default: 'list' } })
    const el = wrapper.element as HTMLElement
    const pull = async (distances: number[], release = true) => {
      el.dispatchEvent(touch('touchstart', [{ x: 50, y: 100 }]))
      for (const d of distances) el.dispatchEvent(touch('touchmove', [{ x: 50, y: 100 + d }]))
      await nextTick()
      if (release) el.dispatchEvent(touch('touchend', []))
      await nextTick()
    }
    const offset = () => (wrapper.vm as unknown as { offset: number }).offset
    const indicator = () => wrapper.find('[role="status"][aria-label="Refreshing…"]')
    return { wrapper, el, pull, offset, indicator }
  }

  it('follows the finger with the rubber-band offset once past the 8px slop', async () => {
    const p = pullable(async () => {})
    await p.pull([5], false)
    expect(p.offset()).toBe(0)
    await p.pull([5, 120], false)
    expect(p.offset()).toBeCloseTo(pullOffset(120))
    expect(p.indicator().isVisible()).toBe(true)
  })

  it('does not refresh after a 50px pull', async () => {
    const onRefresh = vi.fn(async () => {})
    const p = pullable(onRefresh)
    await p.pull([20, 50])
    expect(onRefresh).not.toHaveBeenCalled()
    expect(p.offset()).toBe(0)
  })

  it('refreshes after a long pull and keeps the spinner at least 450 ms', async () => {
    vi.useFakeTimers()
    const onRefresh = vi.fn(async () => {})
    const p = pullable(onRefresh)
    await p.pull([20, 150, 300])
    expect(onRefresh).toHaveBeenCalledTimes(1)
    expect(p.offset()).toBe(64)
    await vi.advanceTimersByTimeAsync(440)
    expect(p.offset()).toBe(64)
    await vi.advanceTimersByTimeAsync(20)
    expect(p.offset()).toBe(0)
  })

  it('swallows a failed refresh and settles', async () => {
    vi.useFakeTimers()
    const p = pullable(() => Promise.reject(new Error('offline')))
    await p.pull([20, 300])
    await vi.advanceTimersByTimeAsync(500)
    expect(p.offset()).toBe(0)
  })

  // [case, content scrolled, finger moves (dx, dy), a second finger lands]
  it.each([
    [
      'the content is scrolled down',
      true,
      [
        [0, 20],
        [0, 200],
      ],
      false,
    ],
    [
      'the move is mostly sideways',
      false,
      [
        [30, 5],
        [30, 200],
      ],
      false,
    ],
    [
      'a second finger lands',
      false,
      [
        [0, 20],
        [0, 200],
      ],
      true,
    ],
  ] as [string, boolean, number[][], boolean][])('does not pull when %s', async (_name, scrolled, moves, pinch) => {
    const onRefresh = vi.fn(async () => {})
    const p = pullable(onRefresh)
    p.el.scrollTop = scrolled ? 40 : 0
    p.el.dispatchEvent(touch('touchstart', [{ x: 50, y: 100 }]))
    for (const [dx, dy] of moves) p.el.dispatchEvent(touch('touchmove', [{ x: 50 + dx, y: 100 + dy }]))
    if (pinch) {
      p.el.dispatchEvent(
        touch('touchmove', [
          { x: 50, y: 300 },
          { x: 90, y: 300 },
        ]),
      )
    }
    p.el.dispatchEvent(touch('touchend', []))
    await nextTick()
    expect(onRefresh).not.toHaveBeenCalled()
    expect(p.offset()).toBe(0)
  })
})

describe('reorder list', () => {
  const ROW = 50
  const items = [{ id: 'a' }, { id: 'b' }, { id: 'c' }, { id: 'd' }]

  function list() {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ height: ROW } as DOMRect)
    HTMLElement.prototype.setPointerCapture ??= () => {}
    const wrapper = mountKit(ReorderList, {
      props: { items },
      slots: {
        default: ({ item, menu }: { item: { id: string }; menu: () => void }) =>
          h('button', { class: `row-${item.id}`, onLongpress: menu }, item.id),
      },
    })
    const row = (id: string) => wrapper.get(`.row-${id}`).element
    const pointer = (type: string, target: EventTarget, y: number) =>
      target.dispatchEvent(Object.assign(new Event(type, { bubbles: true }), { button: 0, pointerId: 1, clientY: y }))
    /** Press a row, long-press it (its menu request), move by `dy` and release. */
    const drag = async (id: string, moves: number[]) => {
      const start = 200
      pointer('pointerdown', row(id), start)
      row(id).dispatchEvent(new Event('longpress'))
      for (const dy of moves) pointer('pointermove', window, start + dy)
      await nextTick()
      pointer('pointerup', window, start + (moves.at(-1) ?? 0))
      await nextTick()
    }
    return { wrapper, row, pointer, drag }
  }

  it.each([
    // [row, moves, emitted order]
    ['a', [20, 50], ['b', 'a', 'c', 'd']],
    ['a', [20, 110], ['b', 'c', 'a', 'd']],
    ['d', [-20, -110], ['a', 'd', 'b', 'c']],
    ['b', [20, 5000], ['a', 'c', 'd', 'b']],
  ])('dragging %s by %j emits the new order', async (id, moves, order) => {
    const l = list()
    await l.drag(id, moves)
    expect(l.wrapper.emitted('reorder')).toEqual([[order]])
    expect(l.wrapper.emitted('menu')).toBeUndefined()
  })

  it('opens the menu after a long press without moving, and emits nothing for a drag back to its place', async () => {
    const l = list()
    await l.drag('b', [4])
    expect(l.wrapper.emitted('menu')).toEqual([['b']])
    await l.drag('b', [30, 60, 10])
    expect(l.wrapper.emitted('reorder')).toBeUndefined()
  })

  it('a menu request without a press on that row just emits menu', async () => {
    const l = list()
    l.row('c').dispatchEvent(new Event('longpress'))
    expect(l.wrapper.emitted('menu')).toEqual([['c']])
  })

  it('shifts the rows between to make room while dragging', async () => {
    const l = list()
    l.pointer('pointerdown', l.row('a'), 200)
    l.row('a').dispatchEvent(new Event('longpress'))
    l.pointer('pointermove', window, 200 + 2 * ROW)
    await nextTick()
    const shifts = items.map(({ id }) => (l.row(id).parentElement as HTMLElement).style.transform)
    expect(shifts).toEqual([
      `translateY(${2 * ROW}px) scale(1.02)`,
      `translateY(${-ROW}px)`,
      `translateY(${-ROW}px)`,
      '',
    ])
    l.pointer('pointercancel', window, 0)
    await nextTick()
    expect(l.wrapper.emitted('reorder')).toBeUndefined()
  })
})
