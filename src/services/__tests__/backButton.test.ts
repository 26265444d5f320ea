import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import {
  BACK_INTERCEPTORS,
  dispatchBackButton,
  pushBackInterceptor,
  removeBackInterceptor,
  setBackButtonFallback,
  useBackButtonClose,
  useBackButtonWhileOpen,
} from '../backButton'

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {})
})
afterEach(() => {
  BACK_INTERCEPTORS.length = 0
  vi.useRealTimers()
})

describe('back-button dispatch', () => {
  it('asks the newest interceptor first, skips removed ones, then runs the fallback', async () => {
    const calls: string[] = []
    const older = vi.fn(() => (calls.push('older'), true))
    const removed = vi.fn(() => true)
    const declines = vi.fn(() => (calls.push('declines'), false))
    pushBackInterceptor(older)
    pushBackInterceptor(removed)
    pushBackInterceptor(declines)
    // The newest removes another while the press is being dispatched.
    declines.mockImplementationOnce(() => {
      calls.push('declines')
      removeBackInterceptor(removed)
      return false
    })
    await dispatchBackButton()
    expect(calls).toEqual(['declines', 'older'])
    expect(removed).not.toHaveBeenCalled()

    BACK_INTERCEPTORS.length = 0
    const fallback = vi.fn()
    const clear = setBackButtonFallback(fallback)
    await dispatchBackButton()
    expect(fallback).toHaveBeenCalledTimes(1)
    clear()
  })

  it('drops a press while one is dispatched, and recovers from an interceptor that throws', async () => {
    let finish!: (v: boolean) => void
    const slow = vi.fn(() => new Promise<boolean>((r) => (finish = r)))
    pushBackInterceptor(slow)
    const first = dispatchBackButton()
    await dispatchBackButton()
    expect(slow).toHaveBeenCalledTimes(1)
    finish(true)
    await first
    BACK_INTERCEPTORS.length = 0
    pushBackInterceptor(() => {
      throw new Error('broken')
    })
    await expect(dispatchBackButton()).rejects.toThrow('broken')
    BACK_INTERCEPTORS.length = 0
    const fallback = vi.fn()
    const clear = setBackButtonFallback(fallback)
    await dispatchBackButton()
    expect(fallback).toHaveBeenCalled()
    clear()
  })
})

describe('overlay helpers', () => {
  it('useBackButtonWhileOpen closes an open overlay once and swallows a repeat within 350 ms', async () => {
    vi.useFakeTimers()
    const open = ref(false)
    const onClose = vi.fn(() => {
      open.value = false
    })
    const scope = effectScope()
    scope.run(() => useBackButtonWhileOpen(open, onClose))
    expect(BACK_INTERCEPTORS).toHaveLength(0)
    open.value = true
    await nextTick()
    expect(BACK_INTERCEPTORS).toHaveLength(1)
    await dispatchBackButton()
    await dispatchBackButton()
    expect(onClose).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(350)
    expect(BACK_INTERCEPTORS).toHaveLength(0)
    scope.stop()
  })

  it('useBackButtonClose fires once and removes itself 350 ms later', async () => {
    vi.useFakeTimers()
    const onClose = vi.fn()
    useBackButtonClose(onClose)
    await dispatchBackButton()
    await dispatchBackButton()
    expect(onClose).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(350)
    expect(BACK_INTERCEPTORS).toHaveLength(0)
  })
})
