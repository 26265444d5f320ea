import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref, shallowRef } from 'vue'
import type { Message } from '@/types/message'
import { SETTLE_QUIET_MS, STICK_LIMIT_MS, resetIosDetection, useTimelineScroll } from '../timelineScroll'

/** A scroll element with a settable content height; the browser's clamping included. */
function fakeScroller(contentHeight: number, clientHeight = 600) {
  const el = document.createElement('div')
  let top = 0
  const box = { content: contentHeight, client: clientHeight }
  Object.defineProperties(el, {
    scrollHeight: { get: () => box.content },
    clientHeight: { get: () => box.client },
    scrollTop: {
      get: () => top,
      set: (v: number) => {
        top = Math.max(0, Math.min(v, box.content - box.client))
      },
    },
  })
  return { el, box }
}

let seq = 0
const msg = (fields: Partial<Message> = {}): Message => ({
  id: `m${++seq}`,
  channel_id: 'c',
  sender_id: 'bo',
  created_at: '',
  ...fields,
})

function setup(options: { content?: number; hasMore?: boolean; sizer?: HTMLElement } = {}) {
  const { el, box } = fakeScroller(options.content ?? 5000)
  const messages = shallowRef<Message[]>([])
  const loading = ref(false)
  const hasMore = ref(options.hasMore ?? true)
  const onLoadMore = vi.fn()
  const onBottomAsserted = vi.fn()
  const scrollToBottom = vi.fn(() => {
    el.scrollTop = box.content
  })
  let api!: ReturnType<typeof useTimelineScroll>
  const wrapper = mount(
    defineComponent({
      setup() {
        api = useTimelineScroll({
          messages,
          userId: 'me',
          loading,
          hasMore,
          parentEl: ref(el),
          sizerEl: ref(options.sizer ?? null),
          scrollToBottom,
          onLoadMore,
          onBottomAsserted,
        })
        return () => h('div')
      },
    }),
  )
  el.addEventListener('scroll', () => api.onScroll())
  /** The user scrolls to `top` by wheel (upwards when it lowers the offset). */
  function userScroll(top: number) {
    el.dispatchEvent(new WheelEvent('wheel', { deltaY: top < el.scrollTop ? -100 : 100 }))
    el.scrollTop = top
    el.dispatchEvent(new Event('scroll'))
  }
  async function setMessages(list: Message[]) {
    messages.value = list
    await nextTick()
  }
  return {
    el,
    box,
    messages,
    loading,
    hasMore,
    onLoadMore,
    onBottomAsserted,
    scrollToBottom,
    api,
    wrapper,
    userScroll,
    setMessages,
  }
}

beforeEach(() => {
  vi.useFakeTimers()
  resetIosDetection(false)
})
afterEach(() => {
  vi.useRealTimers()
  resetIosDetection()
})

describe('opening and settling', () => {
  it('opens at the bottom and stays there while pictures grow the content', async () => {
    const t = setup()
    await t.setMessages([msg(), msg()])
    expect(t.api.isStickyBottom.value).toBe(true)
    expect(t.el.scrollTop).toBe(4400)
    t.box.content = 5600 // a picture loaded
    vi.advanceTimersByTime(16)
    expect(t.el.scrollTop).toBe(5000)
    vi.advanceTimersByTime(600)
    expect(t.api.isStickyBottom.value).toBe(false)
    expect(t.api.isNearBottom.value).toBe(true)
  })

  it('ends the stick at the latest after five seconds of changes', async () => {
    const t = setup()
    await t.setMessages([msg()])
    for (let i = 0; i < 11; i++) {
      vi.advanceTimersByTime(400)
      t.el.dispatchEvent(new Event('scroll')) // layout keeps moving, no user input
    }
    expect(t.api.isStickyBottom.value).toBe(true) // 4400 ms
    vi.advanceTimersByTime(400)
    t.el.dispatchEvent(new Event('scroll'))
    vi.advanceTimersByTime(300)
    expect(t.api.isStickyBottom.value).toBe(false) // 5100 ms, the settle timer still running
  })

  it('a wheel turn upwards ends the stick at once; layout scrolls do not', async () => {
    const t = setup()
    await t.setMessages([msg()])
    vi.advanceTimersByTime(200)
    t.el.dispatchEvent(new Event('scroll'))
    expect(t.api.isStickyBottom.value).toBe(true)
    t.userScroll(4300)
    expect(t.api.isStickyBottom.value).toBe(false)
  })

  it('a finger dragging the content down more than 10 px ends the stick', async () => {
    const t = setup()
    await t.setMessages([msg()])
    const touch = (type: string, y: number) => {
      const e = new Event(type) as TouchEvent
      Object.defineProperty(e, 'touches', { value: [{ clientY: y }] })
      t.el.dispatchEvent(e)
    }
    touch('touchstart', 100)
    touch('touchmove', 108)
    expect(t.api.isStickyBottom.value).toBe(true)
    touch('touchmove', 111)
    expect(t.api.isStickyBottom.value).toBe(false)
  })
})

describe('reading older messages', () => {
  async function readingAbove(distance: number) {
    const t = setup()
    await t.setMessages([msg(), msg()])
    vi.advanceTimersByTime(600)
    t.userScroll(4400 - distance)
    return t
  }

  it('counts arrivals 300 px above the bottom, clears them at the bottom; own messages bring the view down', async () => {
    const t = await readingAbove(300)
    expect(t.api.isScrolledUp.value).toBe(true)
    await t.setMessages([...t.messages.value, msg()])
    expect(t.api.newMessageCount.value).toBe(1)
    await t.setMessages([...t.messages.value, msg()])
    expect(t.api.newMessageCount.value).toBe(2)
    expect(t.el.scrollTop).toBe(4100)
    t.userScroll(4400)
    expect(t.api.newMessageCount.value).toBe(0)
    t.userScroll(3000)
    await t.setMessages([...t.messages.value, msg({ sender_id: 'me', status: 'pending' })])
    expect(t.api.isStickyBottom.value).toBe(true)
    expect(t.el.scrollTop).toBe(4400)
  })

  it.each<[number, boolean, boolean]>([
    [300, true, false],
    [100, true, false],
    [60, false, true],
  ])('at %i px from the bottom: scrolled up %s, near %s (the band keeps the flag)', async (distance, up, near) => {
    const t = await readingAbove(300)
    t.userScroll(4400 - distance)
    expect([t.api.isScrolledUp.value, t.api.isNearBottom.value]).toEqual([up, near])
  })

  it('asks for older history once per first message, again after leaving beyond 800 px', async () => {
    const t = await readingAbove(300)
    t.userScroll(390)
    t.userScroll(100)
    expect(t.onLoadMore).toHaveBeenCalledTimes(1)
    t.userScroll(900)
    t.userScroll(300)
    expect(t.onLoadMore).toHaveBeenCalledTimes(2)
    t.loading.value = true
    t.userScroll(900)
    t.userScroll(200)
    expect(t.onLoadMore).toHaveBeenCalledTimes(2)
  })

  it('on iOS waits for the finger and 200 ms of quiet, and drops the request beyond 800 px', async () => {
    resetIosDetection(true)
    const t = await readingAbove(300)
    t.userScroll(300)
    vi.advanceTimersByTime(150)
    t.userScroll(250) // still moving: the quiet time starts again
    vi.advanceTimersByTime(150)
    expect(t.onLoadMore).not.toHaveBeenCalled()
    vi.advanceTimersByTime(60)
    expect(t.onLoadMore).toHaveBeenCalledTimes(1)
    t.userScroll(900)
    t.userScroll(300)
    t.el.scrollTop = 1200
    vi.advanceTimersByTime(250)
    expect(t.onLoadMore).toHaveBeenCalledTimes(1)
  })

  it('loads again at once when a page did not fill the view', async () => {
    const t = setup({ content: 300 })
    await t.setMessages([msg()])
    t.loading.value = true
    await nextTick()
    t.loading.value = false
    await nextTick()
    expect(t.onLoadMore).toHaveBeenCalledTimes(1)
  })
})

describe('resizes', () => {
  it.each<[string, (box: { content: number; client: number }) => void]>([
    ['the last row grows (a reply count appears under it)', (box) => (box.content += 40)],
    ['the pane grows (an audio bar closes)', (box) => (box.client += 48)],
    ['the pane shrinks (an audio bar opens)', (box) => (box.client -= 48)],
  ])('%s: a view at the bottom stays at the bottom, one scrolled up stays put', async (_, change) => {
    let observed!: ResizeObserverCallback
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: ResizeObserverCallback) {
          observed = callback
        }
        observe() {}
        disconnect() {}
      },
    )
    const sizer = document.createElement('div')
    for (const scrolledUp of [false, true]) {
      const t = setup({ sizer })
      Object.defineProperty(sizer, 'offsetHeight', { configurable: true, get: () => t.box.content })
      await t.setMessages([msg(), msg()])
      await vi.advanceTimersByTimeAsync(STICK_LIMIT_MS)
      observed([], {} as ResizeObserver) // the first sizes
      expect(t.api.isStickyBottom.value).toBe(false)
      if (scrolledUp) t.userScroll(1000)
      const before = t.el.scrollTop
      change(t.box)
      observed([], {} as ResizeObserver)
      await vi.advanceTimersByTimeAsync(SETTLE_QUIET_MS * 2)
      const distance = t.box.content - t.el.scrollTop - t.box.client
      if (scrolledUp) expect(t.el.scrollTop).toBe(before)
      else expect(distance).toBeLessThan(1)
      t.wrapper.unmount()
    }
    vi.unstubAllGlobals()
  })

  it('an emptied list releases everything', async () => {
    const t = setup()
    await t.setMessages([msg()])
    await t.setMessages([])
    expect(t.api.isStickyBottom.value).toBe(false)
    expect(t.api.newMessageCount.value).toBe(0)
  })
})
