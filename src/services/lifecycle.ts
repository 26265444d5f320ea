// Foreground and background, wake after sleep, and whether the user is paying
// attention (input within the last two minutes).
import { App } from '@capacitor/app'
import type { PluginListenerHandle } from '@capacitor/core'
import { isWindowFocused, onWindowFocusChange, startFocusTracking } from '@/services/desktopNotifications'
import { isDesktopShell, isNativePlatform } from '@/services/platform'
import { callEach } from '@/utils/listeners'

export type LifecycleSource = 'visibility' | 'window-focus' | 'app-state'

export interface ForegroundEvent {
  awayMs: number
  source: LifecycleSource
}

export interface BackgroundEvent {
  source: LifecycleSource
  immediate: boolean
}

export const ATTENTION_WINDOW_MS = 120_000
export const ATTENTION_INPUT_EVENTS = ['pointerdown', 'pointermove', 'keydown', 'wheel'] as const
export const LIFECYCLE_TICK_MS = 15_000
export const WAKE_GAP_MS = 60_000

let foreground = true
let backgroundSince: number | null = null
let lastInputAt = Date.now()
let attentive = true
let started = false
let generation = 0
let tick: ReturnType<typeof setInterval> | null = null
let nextTickAt = 0
let nativeHandles: PluginListenerHandle[] = []
let stopFocus: (() => void) | null = null

const foregroundListeners = new Set<(e: ForegroundEvent) => void>()
const backgroundListeners = new Set<(e: BackgroundEvent) => void>()
const wakeListeners = new Set<(gapMs: number) => void>()
const attentionListeners = new Set<(attentive: boolean) => void>()

function callAll<T>(set: Set<(v: T) => void>, value: T, what: string): void {
  callEach(set, value, (e) => console.error(`[lifecycle] ${what} handler error`, e))
}

export function isAppForeground(): boolean {
  if (isNativePlatform()) return foreground
  const visible = typeof document === 'undefined' || !document.hidden
  return visible && (!isDesktopShell() || isWindowFocused())
}

export function isAttentive(): boolean {
  if (isNativePlatform()) return isAppForeground()
  return Date.now() - lastInputAt < ATTENTION_WINDOW_MS
}

export function isActivelyViewing(): boolean {
  return isAppForeground() && isAttentive()
}

export function isDesktopInBackground(): boolean {
  return isDesktopShell() && !isAppForeground()
}

function updateAttention(): void {
  const now = isAttentive()
  if (now === attentive) return
  attentive = now
  callAll(attentionListeners, now, 'attention')
}

function enterForeground(source: LifecycleSource): void {
  if (foreground) return
  foreground = true
  const now = Date.now()
  const awayMs = backgroundSince === null ? 0 : now - backgroundSince
  backgroundSince = null
  lastInputAt = now
  updateAttention()
  callAll(foregroundListeners, { awayMs, source }, 'foreground')
}

function enterBackground(source: LifecycleSource, immediate: boolean): void {
  if (!foreground) return
  foreground = false
  backgroundSince = Date.now()
  updateAttention()
  callAll(backgroundListeners, { source, immediate }, 'background')
}

function onVisibilityOrFocus(source: LifecycleSource): void {
  const visible = !document.hidden
  if (visible && (!isDesktopShell() || isWindowFocused())) enterForeground(source)
  else enterBackground(source, false)
}

const onVisibility = () => onVisibilityOrFocus('visibility')

function onInput(): void {
  const now = Date.now()
  const previous = lastInputAt
  lastInputAt = now
  if (now - previous >= ATTENTION_WINDOW_MS) updateAttention()
}

function onTick(): void {
  const now = Date.now()
  const lateness = now - nextTickAt
  nextTickAt = now + LIFECYCLE_TICK_MS
  if (lateness >= WAKE_GAP_MS) callAll(wakeListeners, lateness, 'wake')
  updateAttention()
}

function addNativeListeners(gen: number): void {
  const keep = (p: Promise<PluginListenerHandle>) => {
    p.then(
      (h) => {
        // A handle that arrives after a stop (or a newer start) is of no use.
        if (gen !== generation || !started) void h.remove()
        else nativeHandles.push(h)
      },
      (e) => console.error('[lifecycle] app-state listener failed', e),
    )
  }
  keep(App.addListener('pause', () => enterBackground('app-state', true)))
  keep(App.addListener('resume', () => enterForeground('app-state')))
  keep(
    App.addListener('appStateChange', ({ isActive }) => {
      if (isActive) enterForeground('app-state')
      else enterBackground('app-state', false)
    }),
  )
}

export function startLifecycle(): void {
  if (started) return
  started = true
  generation += 1
  const now = Date.now()
  foreground = true
  backgroundSince = null
  lastInputAt = now
  attentive = true
  nextTickAt = now + LIFECYCLE_TICK_MS
  tick = setInterval(onTick, LIFECYCLE_TICK_MS)

  if (isNativePlatform()) {
    addNativeListeners(generation)
    return
  }
  document.addEventListener('visibilitychange', onVisibility)
  for (const type of ATTENTION_INPUT_EVENTS) {
    document.addEventListener(type, onInput, { capture: true, passive: true })
  }
  if (isDesktopShell()) {
    void startFocusTracking()
    stopFocus = onWindowFocusChange(() => onVisibilityOrFocus('window-focus'))
  }
}

export function stopLifecycle(): void {
  started = false
  generation += 1
  if (tick !== null) clearInterval(tick)
  tick = null
  for (const h of nativeHandles) void h.remove()
  nativeHandles = []
  stopFocus?.()
  stopFocus = null
  if (typeof document !== 'undefined') {
    document.removeEventListener('visibilitychange', onVisibility)
    for (const type of ATTENTION_INPUT_EVENTS) document.removeEventListener(type, onInput, { capture: true })
  }
}

function subscribe<T>(set: Set<T>, listener: T): () => void {
  startLifecycle()
  set.add(listener)
  return () => {
    set.delete(listener)
  }
}

export function onForeground(listener: (e: ForegroundEvent) => void): () => void {
  return subscribe(foregroundListeners, listener)
}
export function onBackground(listener: (e: BackgroundEvent) => void): () => void {
  return subscribe(backgroundListeners, listener)
}
export function onWake(listener: (gapMs: number) => void): () => void {
  return subscribe(wakeListeners, listener)
}
export function onAttentionChange(listener: (attentive: boolean) => void): () => void {
  return subscribe(attentionListeners, listener)
}

/** Test hook: stop and drop every listener. @internal */
export function resetLifecycle(): void {
  stopLifecycle()
  foregroundListeners.clear()
  backgroundListeners.clear()
  wakeListeners.clear()
  attentionListeners.clear()
}
