import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick } from 'vue'
import type { BoardDragSubject, BoardDropTarget } from '@/utils/board/dragRules'
import { useBoardDrag } from '../boardDrag'
import { anchoredScrollLeft, nextZoomStep, useBoardZoom, wheelZoom } from '../boardZoom'

function pointer(type: string, x: number, y: number, pointerType = 'mouse', pointerId = 1): PointerEvent {
  const e = new MouseEvent(type, { clientX: x, clientY: y, bubbles: true, cancelable: true }) as PointerEvent
  Object.defineProperties(e, { pointerId: { value: pointerId }, pointerType: { value: pointerType } })
  return e
}

async function setup() {
  const surface = document.createElement('div')
  document.body.append(surface)
  surface.setPointerCapture = vi.fn()
  surface.releasePointerCapture = vi.fn()
  const card = document.createElement('div')
  card.getBoundingClientRect = () => ({ left: 10, top: 20, width: 100, height: 40 }) as DOMRect
  const drops: [BoardDragSubject, BoardDropTarget][] = []
  let zoomCancel = () => {}
  const scope = effectScope()
  const api = scope.run(() => {
    const drag = useBoardDrag({
      surface: () => surface,
      resolve: () => ({ columnId: 'c2', index: 0 }),
      cardScroller: () => null,
      onDrop: (s, t) => drops.push([s, t]),
    })
    const zoom = useBoardZoom({ surface: () => surface, onPinchStart: () => zoomCancel() })
    zoomCancel = () => drag.onPointerCancel()
    return { drag, zoom }
  })!
  const subject: BoardDragSubject = { id: 'k1', kind: 'card', fromColumnId: 'c1' }
  // The listeners follow the surface once rendered.
  await nextTick()
  return { surface, card, drops, scope, subject, ...api }
}

/** A wheel event with Ctrl held (the test DOM's WheelEvent leaves modifier keys and the position out). */
function ctrlWheel(init: WheelEventInit): WheelEvent {
  const e = new WheelEvent('wheel', { cancelable: true, ...init })
  Object.defineProperties(e, { ctrlKey: { value: true }, clientX: { value: init.clientX ?? 0 } })
  return e
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] })
})
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('useBoardDrag', () => {
  it.each([
    ['mouse', 4, 0, false],
    ['mouse', 6, 0, true],
    ['mouse', 0, -6, true],
    ['pen', 6, 0, true],
    // A touch that moves is a scroll, never a drag.
    ['touch', 9, 0, false],
  ])('a %s press moved by (%i, %i) drags: %s', async (kind, dx, dy, drags) => {
    const t = await setup()
    t.drag.arm(pointer('pointerdown', 50, 50, kind), t.subject, t.card)
    t.drag.onPointerMove(pointer('pointermove', 50 + dx, 50 + dy, kind))
    vi.advanceTimersByTime(500)
    expect(t.drag.dragging.value).toBe(drags)
    t.scope.stop()
  })

  it.each([
    [399, 0, false],
    [400, 0, true],
    [400, 8, true],
    [400, 9, false],
  ])('a touch held %i ms moving %i px drags: %s', async (ms, move, drags) => {
    const t = await setup()
    t.drag.arm(pointer('pointerdown', 50, 50, 'touch'), t.subject, t.card)
    t.drag.onPointerMove(pointer('pointermove', 50, 50 + move, 'touch'))
    vi.advanceTimersByTime(ms)
    expect(t.drag.dragging.value).toBe(drags)
    t.scope.stop()
  })

  it('follows the pointer in one frame, drops once and swallows the click that follows', async () => {
    const t = await setup()
    t.drag.arm(pointer('pointerdown', 50, 50), t.subject, t.card)
    t.drag.onPointerMove(pointer('pointermove', 60, 50))
    expect(t.drag.ghost.value).toEqual({ x: 10, y: 20, width: 100, height: 40 })
    t.drag.onPointerMove(pointer('pointermove', 70, 90))
    t.drag.onPointerMove(pointer('pointermove', 80, 95))
    // Another pointer is not followed.
    t.drag.onPointerMove(pointer('pointermove', 500, 500, 'mouse', 2))
    vi.advanceTimersToNextFrame()
    expect(t.drag.ghost.value).toMatchObject({ x: 40, y: 65 })
    expect(t.drag.target.value).toEqual({ columnId: 'c2', index: 0 })
    t.drag.onPointerUp(pointer('pointerup', 80, 95))
    expect(t.drops).toEqual([[t.subject, { columnId: 'c2', index: 0 }]])
    expect(t.drag.dragging.value).toBe(false)
    const click = vi.fn()
    document.addEventListener('click', click)
    t.card.remove()
    t.surface.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    expect(click).not.toHaveBeenCalled()
    vi.advanceTimersByTime(400)
    t.surface.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    expect(click).toHaveBeenCalledOnce()
    t.scope.stop()
  })

  it('drops nothing when released before any frame found a target, and a pinch cancels the drag', async () => {
    const t = await setup()
    t.drag.arm(pointer('pointerdown', 50, 50), t.subject, t.card)
    t.drag.onPointerMove(pointer('pointermove', 60, 50))
    t.drag.onPointerUp(pointer('pointerup', 60, 50))
    expect(t.drops).toEqual([])

    t.drag.arm(pointer('pointerdown', 50, 50, 'touch'), t.subject, t.card)
    vi.advanceTimersByTime(400)
    expect(t.drag.dragging.value).toBe(true)
    const touches = [{ clientX: 0, clientY: 0 }, { clientX: 100, clientY: 0 }]
    const start = new Event('touchstart') as TouchEvent
    Object.defineProperty(start, 'touches', { value: touches })
    t.surface.dispatchEvent(start)
    expect(t.drag.dragging.value).toBe(false)
    expect(t.drops).toEqual([])
    t.scope.stop()
  })
})

describe('useBoardZoom', () => {
  it.each([
    [1, 1, [1.1, 1.25, 1.5, 1.5]],
    [0.67, -1, [0.5, 0.4, 0.4]],
    [0.55, 1, [0.67]],
    [1.5, -1, [1.25, 1.1, 1]],
  ])('stepping from %f by %i gives %j', (from, direction, expected) => {
    const seen: number[] = []
    let v = from
    for (const _ of expected) seen.push((v = nextZoomStep(v, direction as 1 | -1)))
    expect(seen).toEqual(expected)
  })

  it.each([
    [120, 0, { step: -1 }],
    [-120, 0, { step: 1 }],
    [0, 1, null],
    [3, 1, { step: -1 }],
  ])('Ctrl+wheel deltaY %i mode %i is a step', (deltaY, mode, ask) => {
    expect(wheelZoom(deltaY, mode)).toEqual(ask)
  })

  it('a fine wheel of 10 multiplies the scale by about 0.905, at once, keeping the pointer’s content in place', async () => {
    const t = await setup()
    t.surface.getBoundingClientRect = () => ({ left: 100, top: 0, width: 1000, height: 600 }) as DOMRect
    t.surface.scrollLeft = 300
    let scroll = 300
    Object.defineProperty(t.surface, 'scrollLeft', { get: () => scroll, set: (v: number) => (scroll = v) })
    const wheel = ctrlWheel({ deltaY: 10, clientX: 500 })
    t.surface.dispatchEvent(wheel)
    expect(wheel.defaultPrevented).toBe(true)
    expect(t.zoom.scale.value).toBeCloseTo(0.905, 3)
    await nextTick()
    // Content x under the pointer: (300 + 400) / 1 = 700; after: 700 * 0.905 - 400.
    expect(scroll).toBeCloseTo(anchoredScrollLeft(300, 400, 1, t.zoom.scale.value), 6)
    expect((scroll + 400) / t.zoom.scale.value).toBeCloseTo(700, 6)
    t.scope.stop()
  })

  it('animates a wheel notch to the next step and quick repeats keep advancing', async () => {
    const t = await setup()
    t.surface.dispatchEvent(ctrlWheel({ deltaY: -120 }))
    t.zoom.zoomIn()
    vi.advanceTimersByTime(300)
    expect(t.zoom.scale.value).toBe(1.25)
    t.zoom.toggle()
    vi.advanceTimersByTime(300)
    expect(t.zoom.scale.value).toBe(0.5)
    t.zoom.toggle()
    vi.advanceTimersByTime(300)
    expect(t.zoom.scale.value).toBe(1)
    t.scope.stop()
  })
})
