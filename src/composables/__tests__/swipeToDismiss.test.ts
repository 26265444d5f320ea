import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { useSwipeToDismiss } from '../swipeToDismiss'

beforeEach(() => {
  // One frame per call, run at once: the drag follows each move.
  vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => (fn(0), 1))
  vi.stubGlobal('cancelAnimationFrame', () => undefined)
})
afterEach(() => vi.unstubAllGlobals())

function setup(shouldStart?: (e: PointerEvent) => boolean) {
  const onDismiss = vi.fn()
  const animate = vi.fn(() => ({ cancel: vi.fn() }))
  let api!: ReturnType<typeof useSwipeToDismiss>
  mount(
    defineComponent({
      setup() {
        const trackEl = ref({ animate } as unknown as HTMLElement)
        api = useSwipeToDismiss({ trackEl, onDismiss, shouldStart })
        return () => h('div')
      },
    }),
  )
  const at = (x: number, y: number) =>
    ({ clientX: x, clientY: y, cancelable: true, preventDefault: vi.fn() }) as unknown as PointerEvent
  /** Presses at (0, 0), moves through `path`, releases. */
  function drag(path: [number, number][]) {
    api.onPointerDown(at(0, 0))
    for (const [x, y] of path) api.onPointerMove(at(x, y))
    api.onPointerEnd()
  }
  return { api, onDismiss, animate, drag }
}

describe('dragging down to close', () => {
  it.each([
    // The first move past the slop picks the direction and becomes the start.
    [
      '100 px springs back',
      [
        [0, 10],
        [0, 110],
      ],
      false,
      0,
    ],
    [
      '130 px closes, keeping the offset for the exit',
      [
        [0, 10],
        [0, 140],
      ],
      true,
      130,
    ],
    [
      'exactly the threshold springs back',
      [
        [0, 10],
        [0, 130],
      ],
      false,
      0,
    ],
  ] as const)('%s', (_name, path, dismissed, rest) => {
    const { api, onDismiss, animate, drag } = setup()
    drag(path.map((p) => [...p]) as [number, number][])
    expect(onDismiss).toHaveBeenCalledTimes(dismissed ? 1 : 0)
    expect(api.dragY.value).toBe(rest)
    expect(api.didDrag.value).toBe(true)
    // Springing back animates from where the track was.
    expect(animate).toHaveBeenCalledTimes(dismissed ? 0 : 1)
  })

  it.each([
    [
      'a sideways first move of 6 px gives the gesture away',
      [
        [6, 0],
        [6, 200],
      ],
    ],
    [
      'an upward first move does nothing',
      [
        [0, -10],
        [0, 200],
      ],
    ],
    [
      'moves within the slop wait, then sideways still gives it away',
      [
        [3, 3],
        [20, 2],
        [20, 200],
      ],
    ],
  ] as const)('%s', (_name, path) => {
    const { api, onDismiss, drag } = setup()
    drag(path.map((p) => [...p]) as [number, number][])
    expect(onDismiss).not.toHaveBeenCalled()
    expect(api.didDrag.value).toBe(false)
    expect(api.dragY.value).toBe(0)
  })

  it('does not start when the host says no (a zoomed picture pans instead)', () => {
    const { api, onDismiss, drag } = setup(() => false)
    drag([
      [0, 10],
      [0, 300],
    ])
    expect(onDismiss).not.toHaveBeenCalled()
    expect(api.dragging.value).toBe(false)
  })

  it('reports progress towards twice the threshold and a transform while dragged', () => {
    const { api } = setup()
    api.onPointerDown({ clientX: 0, clientY: 0 } as PointerEvent)
    api.onPointerMove({ clientX: 0, clientY: 10, cancelable: false } as PointerEvent)
    api.onPointerMove({ clientX: 0, clientY: 130, cancelable: false } as PointerEvent)
    expect(api.progress.value).toBe(0.5)
    expect(api.transform.value).toBe('translate3d(0px, 120px, 0)')
    api.cancel()
    expect([api.dragY.value, api.transform.value, api.dragging.value]).toEqual([0, 'none', false])
  })
})
