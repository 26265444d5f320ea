// The back action: the phone's back button, the swipe-back gesture and screens
// that ask for it all go through one dispatch. Open overlays register
// interceptors; the newest that handles the press wins, else the fallback runs.
import { App } from '@capacitor/app'
import { Capacitor } from '@capacitor/core'
import { getCurrentInstance, onUnmounted, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { isNativePlatform } from './platform'

export type BackInterceptor = () => Promise<boolean> | boolean

/** An interceptor stays armed this long after it fired, swallowing a repeated press. */
export const BACK_INTERCEPTOR_REARM_MS = 350

declare global {
  interface Window {
    __backButtonInterceptors?: BackInterceptor[]
  }
}

/** Oldest first. Published on the window: the root component reads its length. */
export const BACK_INTERCEPTORS: BackInterceptor[] = []
if (typeof window !== 'undefined') window.__backButtonInterceptors = BACK_INTERCEPTORS

let fallback: (() => void | Promise<void>) | null = null
let dispatching = false

export function pushBackInterceptor(fn: BackInterceptor): void {
  BACK_INTERCEPTORS.push(fn)
}

export function removeBackInterceptor(fn: BackInterceptor): void {
  const i = BACK_INTERCEPTORS.lastIndexOf(fn)
  if (i >= 0) BACK_INTERCEPTORS.splice(i, 1)
}

export function hasBackButtonInterceptors(): boolean {
  return BACK_INTERCEPTORS.length > 0
}

/** Returns a remover that clears the fallback only while it is still this one. */
export function setBackButtonFallback(fn: () => void | Promise<void>): () => void {
  fallback = fn
  return () => {
    if (fallback === fn) fallback = null
  }
}

export async function dispatchBackButton(): Promise<void> {
  if (dispatching) {
    console.info('[backButton] dispatch already in progress, ignoring')
    return
  }
  dispatching = true
  try {
    console.info('[backButton] pressed, interceptors:', BACK_INTERCEPTORS.length)
    const snapshot = [...BACK_INTERCEPTORS]
    for (let i = snapshot.length - 1; i >= 0; i -= 1) {
      const fn = snapshot[i]
      if (!BACK_INTERCEPTORS.includes(fn)) continue
      if (await fn()) return
    }
    if (typeof document !== 'undefined' && document.fullscreenElement) {
      await document.exitFullscreen().catch(() => undefined)
      return
    }
    if (fallback) {
      console.info('[backButton] no interceptor, running fallback')
      await fallback()
      return
    }
    console.info('[backButton] no interceptor or fallback, exiting app')
    if (isNativePlatform()) await App.exitApp()
  } finally {
    dispatching = false
  }
}

/** Leaving by the back key puts the app in the background on Android; elsewhere there is no such key. */
export async function minimizeOnAndroid(): Promise<void> {
  if (isNativePlatform() && Capacitor.getPlatform() === 'android') await App.minimizeApp()
}

/** Sets the fallback and, on mobile, follows the hardware button. The remover clears both. */
export function listenBackButton(fn?: () => void | Promise<void>): () => Promise<void> {
  const clearFallback = fn ? setBackButtonFallback(fn) : () => undefined
  let handle: Promise<{ remove: () => Promise<void> } | null> = Promise.resolve(null)
  if (isNativePlatform()) {
    handle = App.addListener('backButton', () => void dispatchBackButton()).catch((e: unknown) => {
      console.warn('[backButton] could not listen to the back button', e)
      return null
    })
  }
  return async () => {
    clearFallback()
    await (await handle)?.remove()
  }
}

/** For a component that is an overlay for its whole life: a back press closes it. */
export function useBackButtonClose(onClose: () => void): void {
  let fired = false
  const interceptor: BackInterceptor = () => {
    if (fired) {
      console.info('[backButton] interceptor swallowed duplicate event')
      return true
    }
    fired = true
    console.info('[backButton] interceptor fired, closing modal')
    onClose()
    setTimeout(() => removeBackInterceptor(interceptor), BACK_INTERCEPTOR_REARM_MS)
    return true
  }
  pushBackInterceptor(interceptor)
  console.info('[backButton] interceptor registered, stack size:', BACK_INTERCEPTORS.length)
  if (getCurrentInstance()) {
    onUnmounted(() => {
      if (!fired) removeBackInterceptor(interceptor)
    })
  }
}

/** For an overlay that opens and closes: a back press closes it while it is open. */
export function useBackButtonWhileOpen(isOpen: MaybeRefOrGetter<boolean>, onClose: () => void): void {
  let fired = false
  let registered = false

  const unregister = () => {
    if (!registered) return
    registered = false
    removeBackInterceptor(interceptor)
  }
  const interceptor: BackInterceptor = () => {
    if (fired) {
      console.info('[backButton] conditional interceptor swallowed duplicate event')
      return true
    }
    if (!toValue(isOpen)) return false
    fired = true
    console.info('[backButton] conditional interceptor fired, closing overlay')
    onClose()
    setTimeout(() => {
      fired = false
      if (!toValue(isOpen)) unregister()
    }, BACK_INTERCEPTOR_REARM_MS)
    return true
  }

  const stop = watch(
    () => toValue(isOpen),
    (open) => {
      if (open) {
        fired = false
        if (!registered) {
          registered = true
          pushBackInterceptor(interceptor)
          console.info('[backButton] conditional interceptor registered, stack size:', BACK_INTERCEPTORS.length)
        }
      } else if (!fired && registered) {
        unregister()
        console.info('[backButton] conditional interceptor removed, stack size:', BACK_INTERCEPTORS.length)
      }
    },
    { immediate: true },
  )
  if (getCurrentInstance()) {
    onUnmounted(() => {
      stop()
      unregister()
    })
  }
}
