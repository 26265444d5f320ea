// Which of the three run modes the page is in: the mobile native runtime, the
// desktop shell, or a plain web page. Everything that differs between them
// (storage, caches, notifications) asks here.
import { Capacitor } from '@capacitor/core'
import { getCurrentScope, onScopeDispose, readonly, ref, type Ref } from 'vue'
import { hasShellBridge } from '@/services/shell'

export type PlatformKind = 'native' | 'desktop' | 'web'

const WIDE_QUERY = '(min-width: 48rem)'
const WIDE_QUERY_NATIVE = '(min-width: 48rem) and (min-height: 32rem), (min-width: 64rem) and (orientation: landscape)'

let desktopShell: boolean | undefined

/** Running inside the mobile native runtime. */
export function isNativePlatform(): boolean {
  try {
    return Capacitor.isNativePlatform()
  } catch {
    return false
  }
}

/** The mobile runtime on an iPhone or iPad. */
export function isIosPlatform(): boolean {
  return isNativePlatform() && Capacitor.getPlatform() === 'ios'
}

/** Running inside the desktop shell: its bridge global is present. Decided once. */
export function isDesktopShell(): boolean {
  if (desktopShell === undefined) {
    try {
      desktopShell = hasShellBridge()
    } catch {
      desktopShell = false
    }
  }
  return desktopShell
}

/** Forgets the remembered desktop test (tests switch modes between cases). @internal */
export function resetPlatformDetection(): void {
  desktopShell = undefined
}

export function getPlatformKind(): PlatformKind {
  if (isNativePlatform()) return 'native'
  if (isDesktopShell()) return 'desktop'
  return 'web'
}

/** Not a plain web page: the local caches and storage settings exist only here. */
export function isInstalledApp(): boolean {
  return getPlatformKind() !== 'web'
}

export function isWindowsUserAgent(): boolean {
  return typeof navigator !== 'undefined' && navigator.userAgent.includes('Windows')
}

function wideQuery(): string {
  return isNativePlatform() ? WIDE_QUERY_NATIVE : WIDE_QUERY
}

function wideMediaQuery(): MediaQueryList | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null
  try {
    return window.matchMedia(wideQuery())
  } catch {
    return null
  }
}

/** One-shot test of the wide layout. */
export function matchesWideLayout(): boolean {
  return wideMediaQuery()?.matches ?? false
}

/**
 * Reactive wide-layout flag. Its listener lives as long as the effect scope it
 * was made in (a component, a store, an effectScope) and is removed with it;
 * call it inside one.
 */
export function useWideLayout(): Readonly<Ref<boolean>> {
  const wide = ref(matchesWideLayout())
  const mql = wideMediaQuery()
  if (mql) {
    const onChange = (e: MediaQueryListEvent | MediaQueryList) => {
      wide.value = e.matches
    }
    let detach: () => void
    if (typeof mql.addEventListener === 'function') {
      mql.addEventListener('change', onChange)
      detach = () => mql.removeEventListener('change', onChange)
    } else {
      // Older engines only offer the legacy listener form.
      mql.addListener(onChange)
      detach = () => mql.removeListener(onChange)
    }
    if (getCurrentScope()) onScopeDispose(detach)
  }
  return readonly(wide)
}
