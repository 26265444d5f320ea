// The phone layout's swipe back: over a screen above a tab the route stack follows
// a drag started anywhere, slides away when it commits (and the back action runs)
// or back when it does not; a tab root, or an open overlay that takes the back
// action, is not dragged.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { STACK_SLIDE_MS } from '@/composables/navigation/stackSwipe'
import { createAppI18n } from '@/locales'
import { pushBackInterceptor, removeBackInterceptor, setBackButtonFallback } from '@/services/backButton'
import { setUpStores, tearDownStores } from '@/stores/__tests__/fixtures'
import PhoneLayout from '../PhoneLayout.vue'

let layout: VueWrapper | null = null
const back = vi.fn()
let clearFallback: () => void = () => undefined

beforeEach(() => {
  setUpStores()
  Object.defineProperty(window, 'innerWidth', { value: 400, configurable: true })
  vi.spyOn(console, 'info').mockImplementation(() => undefined)
  back.mockReset()
  clearFallback = setBackButtonFallback(back)
})
afterEach(() => {
  layout?.unmount()
  layout = null
  clearFallback()
  tearDownStores()
  vi.restoreAllMocks()
})

async function open(path: string) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: ['/home', '/search'].map((route) => ({ path: route, component: { render: () => null } })),
  })
  await router.push(path)
  layout = mount(PhoneLayout, { attachTo: document.body, global: { plugins: [router, createAppI18n('en')] } })
  return layout.get<HTMLElement>('.route-stack').element
}

let time = 0
function finger(type: 'touchstart' | 'touchmove' | 'touchend', x: number): void {
  time += 50
  const e = new Event(type, { bubbles: true, cancelable: true })
  const points = type === 'touchend' ? [] : [{ clientX: x, clientY: 300 }]
  Object.defineProperties(e, { touches: { value: points }, timeStamp: { value: time } })
  document.querySelector('.route-stack')!.dispatchEvent(e)
}
const drag = (...xs: number[]) => {
  finger('touchstart', xs[0]!)
  for (const x of xs.slice(1)) finger('touchmove', x)
}

describe('the phone layout swiped back', () => {
  it('follows the finger over /search, then slides away and goes back', async () => {
    const stack = await open('/search')
    drag(150, 170, 300)
    expect([stack.style.transform, stack.style.transition]).toEqual(['translateX(150px)', 'none'])
    finger('touchend', 300)
    expect(stack.style.transform).toBe('translateX(100%)')
    expect(stack.style.transition).toContain(`${STACK_SLIDE_MS}ms`)
    await vi.waitFor(() => expect(back).toHaveBeenCalledTimes(1))
    await vi.advanceTimersByTimeAsync(STACK_SLIDE_MS)
    expect([stack.style.transform, stack.style.transition]).toEqual(['', ''])
  })

  it('slides back into place when released short, without going back', async () => {
    const stack = await open('/search')
    drag(150, 170, 190)
    time += 1000 // slow: no fling
    finger('touchend', 190)
    expect(stack.style.transform).toBe('translateX(0px)')
    await vi.advanceTimersByTimeAsync(STACK_SLIDE_MS)
    expect(stack.style.transform).toBe('')
    expect(back).not.toHaveBeenCalled()
  })

  it.each([
    ['a tab root', '/home', false],
    ['a screen with an open overlay that takes the back action', '/search', true],
  ])('does not drag %s', async (_, path, intercepted) => {
    const interceptor = () => true
    if (intercepted) pushBackInterceptor(interceptor)
    const stack = await open(path)
    drag(150, 170, 300)
    finger('touchend', 300)
    removeBackInterceptor(interceptor)
    await vi.advanceTimersByTimeAsync(STACK_SLIDE_MS)
    expect(stack.style.transform).toBe('')
    expect(back).not.toHaveBeenCalled()
  })
})
