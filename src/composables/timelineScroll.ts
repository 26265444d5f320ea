// The timeline's scroll controller: whether the view is at the bottom, keeping
// it pinned there while the content settles (pictures and late measurements
// grow rows after opening or sending), letting go the moment the user scrolls,
// counting messages that arrive while they read older ones, and asking for older
// history near the top (on iOS only once momentum scrolling has come to rest).
import { onBeforeUnmount, readonly, ref, toRaw, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue'
import type { Message } from '@/types/message'

export const NEAR_BOTTOM_PX = 80
export const SCROLLED_UP_PX = 240
export const LOAD_OLDER_PX = 400
export const FORGET_PX = 800
export const SETTLE_QUIET_MS = 500
export const STICK_LIMIT_MS = 5000
export const PROGRAMMATIC_GRACE_MS = 150
export const REASSERT_DELAY_MS = 250
export const IOS_LOAD_DELAY_MS = 200
export const FINGER_RELEASE_PX = 10

export interface TimelineScrollInputs {
  messages: MaybeRefOrGetter<readonly Message[]>
  userId: MaybeRefOrGetter<string>
  loading: MaybeRefOrGetter<boolean>
  hasMore: MaybeRefOrGetter<boolean>
  parentEl: Ref<HTMLElement | null | undefined>
  sizerEl: Ref<HTMLElement | null | undefined>
  scrollToBottom: () => void
  onLoadMore: () => void
  onBottomAsserted?: () => void
}

let iosDevice: boolean | undefined
function isIosDevice(): boolean {
  if (iosDevice === undefined) {
    const nav = typeof navigator === 'undefined' ? undefined : navigator
    iosDevice =
      !!nav &&
      (/iPhone|iPod|iPad/.test(nav.userAgent) || (nav.platform === 'MacIntel' && (nav.maxTouchPoints ?? 0) > 1))
  }
  return iosDevice
}

/** For tests: decide the iOS question again. @internal */
export function resetIosDetection(value?: boolean): void {
  iosDevice = value
}

function distanceFromBottom(el: HTMLElement): number {
  return el.scrollHeight - el.scrollTop - el.clientHeight
}

export function useTimelineScroll(inputs: TimelineScrollInputs) {
  const { parentEl, sizerEl } = inputs
  const isNearBottom = ref(true)
  const isScrolledUp = ref(false)
  const newMessageCount = ref(0)
  const isStickyBottom = ref(false)

  let frame: number | null = null
  let settleTimer: ReturnType<typeof setTimeout> | null = null
  let stickTimer: ReturnType<typeof setTimeout> | null = null
  let reassertTimer: ReturnType<typeof setTimeout> | null = null
  let iosTimer: ReturnType<typeof setTimeout> | null = null
  let iosPending = false
  let lastProgrammaticAt = -Infinity
  let fingerDown = false
  let fingerStartY = 0
  let userInput = false
  let lastHeight = 0
  let lastContentHeight = 0
  let requestedFirstId: string | null = null
  // The list as of the last change: what a change added is told against it.
  let previous: readonly Message[] = []

  const el = () => parentEl.value ?? null
  const visible = (e: HTMLElement | null): e is HTMLElement => !!e && e.clientHeight > 0

  function clear(timer: ReturnType<typeof setTimeout> | null): null {
    if (timer) clearTimeout(timer)
    return null
  }
  function cancelFrame(): void {
    if (frame !== null) cancelAnimationFrame(frame)
    frame = null
  }
  function cancelIosLoad(): void {
    iosPending = false
    iosTimer = clear(iosTimer)
  }

  function updateNearBottom(): void {
    const e = el()
    if (!visible(e)) return
    if (isStickyBottom.value) {
      isNearBottom.value = true
      isScrolledUp.value = false
      newMessageCount.value = 0
      return
    }
    const distance = distanceFromBottom(e)
    isNearBottom.value = distance <= NEAR_BOTTOM_PX
    if (distance > SCROLLED_UP_PX) isScrolledUp.value = true
    else if (isNearBottom.value) isScrolledUp.value = false
    if (isNearBottom.value) newMessageCount.value = 0
  }

  function scrollDirect(e: HTMLElement): void {
    e.scrollTop = e.scrollHeight - e.clientHeight
    isNearBottom.value = true
    isScrolledUp.value = false
    userInput = false
    e.dispatchEvent(new Event('scroll'))
  }

  function settleFrame(): void {
    frame = null
    if (!isStickyBottom.value || fingerDown) return
    const e = el()
    if (!e) return
    if (e.clientHeight === 0) {
      frame = requestAnimationFrame(settleFrame)
      return
    }
    isNearBottom.value = true
    newMessageCount.value = 0
    userInput = false
    // Held already (the content did not move since the last frame): no scroll.
    if (distanceFromBottom(e) >= 1) {
      lastProgrammaticAt = performance.now()
      inputs.scrollToBottom()
    }
    if (distanceFromBottom(e) > NEAR_BOTTOM_PX) {
      e.scrollTop = e.scrollHeight
      e.dispatchEvent(new Event('scroll'))
    }
    if (distanceFromBottom(e) > NEAR_BOTTOM_PX) scheduleSettle()
    else inputs.onBottomAsserted?.()
  }

  function scheduleSettle(): void {
    if (!isStickyBottom.value) return
    if (frame === null) frame = requestAnimationFrame(settleFrame)
    if (!toValue(inputs.loading)) {
      settleTimer = clear(settleTimer)
      settleTimer = setTimeout(() => endStick('settled'), SETTLE_QUIET_MS)
    }
  }

  function endStick(reason: 'user' | 'settled'): void {
    if (!isStickyBottom.value) return
    isStickyBottom.value = false
    cancelFrame()
    settleTimer = clear(settleTimer)
    stickTimer = clear(stickTimer)
    reassertTimer = clear(reassertTimer)
    if (reason === 'settled') {
      if (fingerDown) return
      const e = el()
      if (visible(e) && distanceFromBottom(e) > NEAR_BOTTOM_PX) {
        scrollDirect(e)
        inputs.onBottomAsserted?.()
        reassertTimer = setTimeout(() => {
          reassertTimer = null
          const again = el()
          if (isStickyBottom.value || userInput || !visible(again)) return
          if (distanceFromBottom(again) > NEAR_BOTTOM_PX) scrollDirect(again)
        }, REASSERT_DELAY_MS)
        return
      }
    }
    updateNearBottom()
  }

  function stickToBottom(): void {
    isStickyBottom.value = true
    isNearBottom.value = true
    isScrolledUp.value = false
    newMessageCount.value = 0
    cancelIosLoad()
    userInput = false
    lastProgrammaticAt = performance.now()
    inputs.scrollToBottom()
    reassertTimer = clear(reassertTimer)
    stickTimer = clear(stickTimer)
    stickTimer = setTimeout(() => endStick('settled'), STICK_LIMIT_MS)
    scheduleSettle()
  }

  function releaseStickyBottom(): void {
    endStick('user')
  }

  function clearNewMessages(): void {
    newMessageCount.value = 0
  }

  // --- older history -------------------------------------------------------------

  function loadOlder(): void {
    if (!toValue(inputs.hasMore) || toValue(inputs.loading)) return
    const first = toValue(inputs.messages)[0]?.id ?? null
    if (first !== null && first === requestedFirstId) return
    requestedFirstId = first
    inputs.onLoadMore()
  }

  function armIosLoad(): void {
    iosTimer = clear(iosTimer)
    iosTimer = setTimeout(() => {
      iosTimer = null
      const e = el()
      if (!iosPending || fingerDown || !visible(e) || e.scrollTop > FORGET_PX) return
      iosPending = false
      loadOlder()
    }, IOS_LOAD_DELAY_MS)
  }

  function considerLoad(top: number): void {
    if (iosPending) armIosLoad()
    if (top > FORGET_PX) {
      requestedFirstId = null
      cancelIosLoad()
    } else if (top <= LOAD_OLDER_PX) {
      if (isIosDevice()) {
        iosPending = true
        armIosLoad()
      } else {
        loadOlder()
      }
    }
  }

  function onScroll(): void {
    const e = el()
    if (isStickyBottom.value && visible(e)) {
      if (frame !== null || performance.now() - lastProgrammaticAt <= PROGRAMMATIC_GRACE_MS) return
      if (!userInput) {
        scheduleSettle()
        return
      }
      if (distanceFromBottom(e) > SCROLLED_UP_PX) endStick('user')
    }
    updateNearBottom()
    if (visible(e) && !isStickyBottom.value) considerLoad(e.scrollTop)
  }

  watch(
    () => toValue(inputs.loading),
    (now, before) => {
      const e = el()
      if (before && !now && e && e.scrollHeight <= e.clientHeight) loadOlder()
    },
  )

  // --- user input ----------------------------------------------------------------

  const onTouchStart = (e: TouchEvent) => {
    userInput = true
    fingerDown = true
    fingerStartY = e.touches[0]?.clientY ?? 0
  }
  const onTouchMove = (e: TouchEvent) => {
    userInput = true
    const y = e.touches[0]?.clientY ?? fingerStartY
    if (isStickyBottom.value && y - fingerStartY > FINGER_RELEASE_PX) endStick('user')
  }
  const onTouchEnd = () => {
    fingerDown = false
    scheduleSettle()
    if (iosPending) armIosLoad()
  }
  const onWheel = (e: WheelEvent) => {
    userInput = true
    if (e.deltaY < 0) endStick('user')
  }
  const onInput = () => {
    userInput = true
  }
  const capture = { capture: true, passive: true } as const
  const LISTENERS = [
    ['touchstart', onTouchStart],
    ['touchmove', onTouchMove],
    ['touchend', onTouchEnd],
    ['touchcancel', onTouchEnd],
    ['wheel', onWheel],
    ['pointerdown', onInput],
  ] as const

  watch(
    parentEl,
    (now, before) => {
      for (const [type, fn] of LISTENERS) before?.removeEventListener(type, fn as EventListener, capture)
      for (const [type, fn] of LISTENERS) now?.addEventListener(type, fn as EventListener, capture)
    },
    { immediate: true },
  )
  if (typeof document !== 'undefined') document.addEventListener('keydown', onInput, capture)

  // --- resizes -------------------------------------------------------------------

  let observer: ResizeObserver | null = null
  if (typeof ResizeObserver !== 'undefined') {
    observer = new ResizeObserver(() => {
      const e = el()
      const height = e?.clientHeight ?? 0
      const contentHeight = sizerEl.value?.offsetHeight ?? 0
      const changed =
        (lastHeight > 0 && height > 0 && height !== lastHeight) ||
        (lastContentHeight > 0 && contentHeight !== lastContentHeight)
      if (height > 0) lastHeight = height
      lastContentHeight = contentHeight
      // A view at the bottom stays there when the pane or the rows change size (a
      // reply count appears under the last message, an audio bar closes): the
      // near-bottom state is still the one of the last scroll, before the change.
      if (changed && !isStickyBottom.value && isNearBottom.value && visible(e)) stickToBottom()
      else scheduleSettle()
    })
  }
  watch(
    [parentEl, sizerEl],
    ([parent, sizer]) => {
      lastHeight = 0
      lastContentHeight = 0
      if (!observer) return
      observer.disconnect()
      if (parent) observer.observe(parent)
      if (sizer) observer.observe(sizer)
    },
    { immediate: true },
  )

  // --- message changes -----------------------------------------------------------

  watch(
    () => {
      const list = toValue(inputs.messages)
      return [list.length, list[0]?.id, list[list.length - 1]?.id, list[list.length - 1]?.status] as const
    },
    () => {
      const list = toValue(inputs.messages)
      const before = previous
      // A copy (of the array only), in case the list is changed in place.
      previous = toRaw(list).slice()
      if (list.length === 0) {
        newMessageCount.value = 0
        releaseStickyBottom()
        cancelIosLoad()
        isScrolledUp.value = false
        return
      }
      // The first load sticks to the bottom whatever it holds, so nothing is
      // compared (a long history would cost two sets of every id).
      if (before.length === 0) {
        stickToBottom()
        return
      }
      const known = new Set<string>()
      for (const m of before) known.add(m.id)
      const added = new Set<string>()
      for (const m of list) if (!known.has(m.id)) added.add(m.id)
      if (isStickyBottom.value) {
        newMessageCount.value = 0
        scheduleSettle()
      }
      const firstAdded = list.findIndex((m) => added.has(m.id))
      const appended = firstAdded >= 0 && list.slice(firstAdded).every((m) => added.has(m.id) || m.status === 'pending')
      const userId = toValue(inputs.userId)
      if (appended && list.slice(firstAdded).some((m) => added.has(m.id) && m.sender_id === userId)) stickToBottom()
      else if (added.size === list.length) stickToBottom()
      else if (appended && !isNearBottom.value) newMessageCount.value += added.size
    },
    { flush: 'post' },
  )

  onBeforeUnmount(() => {
    for (const [type, fn] of LISTENERS) parentEl.value?.removeEventListener(type, fn as EventListener, capture)
    if (typeof document !== 'undefined') document.removeEventListener('keydown', onInput, capture)
    observer?.disconnect()
    cancelFrame()
    settleTimer = clear(settleTimer)
    stickTimer = clear(stickTimer)
    reassertTimer = clear(reassertTimer)
    cancelIosLoad()
  })

  return {
    isNearBottom: readonly(isNearBottom),
    isScrolledUp: readonly(isScrolledUp),
    updateNearBottom,
    onScroll,
    newMessageCount: readonly(newMessageCount),
    clearNewMessages,
    stickToBottom,
    releaseStickyBottom,
    isStickyBottom: readonly(isStickyBottom),
  }
}
