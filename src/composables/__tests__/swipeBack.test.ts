import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { installSwipeBack, type SwipeBackOptions } from '../swipeBack'
import { useSwipeBackPanel } from '../swipeBackPanel'

vi.mock('@/services/platform', async (load) => ({
  ...(await load<typeof import('@/services/platform')>()),
  useWideLayout: () => ref(false),
}))

type Step = ['start' | 'move' | 'end' | 'second', number, number, number] // kind, x, y, time

function touch(type: string, target: Element, x: number, y: number, time: number, fingers = 1): void {
  const e = new Event(type, { bubbles: true, cancelable: true })
  const points = Array.from({ length: type === 'touchend' ? 0 : fingers }, () => ({ clientX: x, clientY: y }))
  Object.defineProperties(e, { touches: { value: points }, timeStamp: { value: time } })
  target.dispatchEvent(e)
}

function play(target: Element, steps: Step[]): void {
  for (const [kind, x, y, time] of steps) {
    if (kind === 'start') touch('touchstart', target, x, y, time)
    else if (kind === 'move') touch('touchmove', target, x, y, time)
    else if (kind === 'second') touch('touchmove', target, x, y, time, 2)
    else touch('touchend', target, x, y, time)
  }
}

let remove: () => void = () => undefined
beforeEach(() => {
  document.body.innerHTML = '<div id="page"><input id="field" /><div id="panel" data-swipe-back-panel></div></div>'
  Object.defineProperty(window, 'innerWidth', { value: 400, configurable: true })
  vi.spyOn(console, 'info').mockImplementation(() => undefined)
})
afterEach(() => {
  remove()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function install(options: SwipeBackOptions = {}) {
  const onBack = vi.fn()
  remove = installSwipeBack({ platform: () => 'web', onBack, ...options })
  return onBack
}

const page = () => document.getElementById('page')!

describe('installSwipeBack without drag handlers', () => {
  it.each<[string, Step[], Partial<SwipeBackOptions>, boolean]>([
    [
      'a quick edge swipe of 60 px goes back',
      [
        ['start', 10, 100, 0],
        ['move', 40, 100, 100],
        ['move', 70, 102, 200],
      ],
      {},
      true,
    ],
    [
      'a slow edge swipe is ignored',
      [
        ['start', 10, 100, 0],
        ['move', 70, 100, 700],
      ],
      {},
      false,
    ],
    [
      'a touch away from the edge starts nothing without the whole surface',
      [
        ['start', 100, 100, 0],
        ['move', 200, 100, 50],
      ],
      {},
      false,
    ],
    [
      'a mostly vertical edge move is abandoned',
      [
        ['start', 10, 100, 0],
        ['move', 12, 140, 50],
        ['move', 80, 140, 100],
      ],
      {},
      false,
    ],
    [
      'a second finger resets',
      [
        ['start', 10, 100, 0],
        ['second', 30, 100, 50],
        ['move', 80, 100, 100],
      ],
      {},
      false,
    ],
    [
      'on Android the edge is left to the system',
      [
        ['start', 10, 100, 0],
        ['move', 80, 100, 100],
      ],
      { platform: () => 'android' },
      false,
    ],
  ])('%s', (_, steps, options, goesBack) => {
    const onBack = install(options)
    play(page(), steps)
    expect(onBack).toHaveBeenCalledTimes(goesBack ? 1 : 0)
  })

  it('never starts in a text field or inside a panel that handles its own swipes', () => {
    const onBack = install()
    play(document.getElementById('field')!, [
      ['start', 10, 100, 0],
      ['move', 80, 100, 100],
    ])
    play(document.getElementById('panel')!, [
      ['start', 10, 100, 0],
      ['move', 80, 100, 100],
    ])
    expect(onBack).not.toHaveBeenCalled()
  })

  it('swallows the click that follows a committed swipe, for 400 ms only', () => {
    vi.useFakeTimers()
    install()
    const clicked = vi.fn()
    page().addEventListener('click', clicked)
    play(page(), [
      ['start', 10, 100, 0],
      ['move', 80, 100, 100],
    ])
    page().click()
    page().click()
    expect(clicked).toHaveBeenCalledTimes(1)
    play(page(), [
      ['start', 10, 100, 0],
      ['move', 80, 100, 100],
    ])
    vi.advanceTimersByTime(401)
    page().click()
    expect(clicked).toHaveBeenCalledTimes(2)
  })
})

describe('installSwipeBack with a drag', () => {
  // Area 400 px wide: an edge drag commits past 140 px, or past 60 px when released fast.
  it.each<[string, Step[], 'commit' | 'cancel' | 'none']>([
    [
      'slow release at 30 % settles back',
      [
        ['start', 5, 100, 0],
        ['move', 60, 100, 500],
        ['move', 125, 100, 1000],
        ['end', 0, 0, 1100],
      ],
      'cancel',
    ],
    [
      'past 35 % commits',
      [
        ['start', 5, 100, 0],
        ['move', 80, 100, 500],
        ['move', 150, 100, 1000],
        ['end', 0, 0, 1100],
      ],
      'commit',
    ],
    [
      'a fast release after 61 px commits',
      [
        ['start', 5, 100, 0],
        ['move', 30, 100, 100],
        ['move', 66, 100, 140],
        ['end', 0, 0, 150],
      ],
      'commit',
    ],
    [
      'a fast release short of 60 px settles',
      [
        ['start', 5, 100, 0],
        ['move', 20, 100, 100],
        ['move', 50, 100, 120],
        ['end', 0, 0, 130],
      ],
      'cancel',
    ],
    [
      'a vertical scroll never drags',
      [
        ['start', 5, 100, 0],
        ['move', 8, 130, 50],
        ['move', 100, 130, 100],
        ['end', 0, 0, 150],
      ],
      'none',
    ],
  ])('%s', (_, steps, outcome) => {
    const moves: number[] = []
    const onDragCancel = vi.fn()
    const onDragCommit = vi.fn()
    const onBack = install({ onDragMove: (d) => moves.push(d), onDragCancel, onDragCommit })
    play(page(), steps)
    expect(onDragCommit).toHaveBeenCalledTimes(outcome === 'commit' ? 1 : 0)
    expect(onBack).toHaveBeenCalledTimes(outcome === 'commit' ? 1 : 0)
    expect(onDragCancel).toHaveBeenCalledTimes(outcome === 'cancel' ? 1 : 0)
    if (outcome === 'none') expect(moves).toEqual([])
  })

  it.each<[string, Step[], boolean]>([
    [
      'a whole-surface swipe to the right drags',
      [
        ['start', 100, 100, 0],
        ['move', 130, 105, 100],
        ['move', 250, 105, 600],
        ['end', 0, 0, 700],
      ],
      true,
    ],
    [
      'a whole-surface swipe too steep is abandoned',
      [
        ['start', 100, 100, 0],
        ['move', 125, 120, 100],
        ['move', 250, 120, 600],
        ['end', 0, 0, 700],
      ],
      false,
    ],
    [
      'a whole-surface swipe to the left is abandoned',
      [
        ['start', 200, 100, 0],
        ['move', 170, 100, 100],
        ['end', 0, 0, 200],
      ],
      false,
    ],
  ])('%s', (_, steps, commits) => {
    const onBack = install({ fullSurface: () => true, onDragMove: () => undefined })
    play(page(), steps)
    expect(onBack).toHaveBeenCalledTimes(commits ? 1 : 0)
  })
})

describe('useSwipeBackPanel', () => {
  it('follows the finger, settles back after 220 ms, and closes on a commit', async () => {
    vi.useFakeTimers()
    const onBack = vi.fn()
    const scope = effectScope()
    const panel = scope.run(() => useSwipeBackPanel(onBack))!
    const el = document.createElement('div')
    document.body.appendChild(el)
    panel.root.value = el
    await nextTick()
    expect(el.hasAttribute('data-swipe-back-panel')).toBe(true)
    // Still entering: no drag.
    play(el, [
      ['start', 100, 100, 0],
      ['move', 130, 100, 100],
      ['move', 150, 100, 200],
    ])
    expect(el.classList.contains('panel-dragging')).toBe(false)
    panel.afterEnter()
    play(el, [
      ['start', 100, 100, 0],
      ['move', 130, 100, 100],
      ['move', 150, 100, 900],
    ])
    expect(el.classList.contains('panel-dragging')).toBe(true)
    expect(el.style.getPropertyValue('--drag-x')).toBe('50px')
    touch('touchend', el, 0, 0, 1000)
    expect(el.classList.contains('panel-settle')).toBe(true)
    vi.advanceTimersByTime(220)
    expect(el.classList.contains('panel-settle')).toBe(false)
    expect(el.style.getPropertyValue('--drag-x')).toBe('')
    play(el, [
      ['start', 100, 100, 2000],
      ['move', 130, 100, 2100],
      ['move', 300, 100, 2600],
      ['end', 0, 0, 2700],
    ])
    expect(onBack).toHaveBeenCalledTimes(1)
    scope.stop()
    panel.afterEnter()
    play(el, [
      ['start', 100, 100, 5000],
      ['move', 130, 100, 5100],
      ['move', 300, 100, 5600],
      ['end', 0, 0, 5700],
    ])
    expect(onBack).toHaveBeenCalledTimes(1)
  })
})
