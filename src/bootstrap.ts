// The page's one start-up routine: document attributes, the application and its
// stores, the stored session and preferences, the message catalogue, then the
// router and the mount. Any failed step leaves a plain failure page.
import { Capacitor, registerPlugin } from '@capacitor/core'
import { createPinia } from 'pinia'
import { createApp } from 'vue'
import App from '@/App.vue'
import { loadSidebarCollapsed } from '@/composables/sidebarCollapsed'
import { preloadSidebarScreens } from '@/views/layout/sidebarLoaders'
import { preloadSignedInLayout } from '@/views/layout/signedInLayout'
import { warmTimelineFonts } from '@/components/message/timelineFonts'
import { loadKhmerFonts } from '@/components/ui/fonts'
import { initWindowInsets, installKeyboardInset } from '@/composables/conversation/keyboardInset'
import { initDownloadCache } from '@/data/downloads/maintenance'
import {
  createAppI18n,
  isSupportedLocale,
  loadLocaleTable,
  syncDocumentLanguage,
} from '@/locales'
import { createStackAdapters } from '@/composables/navigation/stacks'
import { preloadHomeScreen, preloadStartScreens, router } from '@/router'
import {
  loadMessageAlignment,
  loadNotificationsEnabled,
  loadPreferredLanguage,
  persistLocaleChanges,
} from '@/services/displayPreferences'
import { initErrorReporting, installScreenTracking, reportError } from '@/services/errorReporting'
import { initNetworkStatus } from '@/services/network'
import { isDesktopShell, isNativePlatform, matchesWideLayout } from '@/services/platform'
import { setSessionEndHandler, setTokenRefreshHandler } from '@/services/session'
import { loadNotificationSound } from '@/services/sounds'
import { STORAGE_KEYS, getStoredValue } from '@/services/storage'
import { initTheme } from '@/services/theme'
import { hasStoredSession, useAuthStore } from '@/stores/auth'
import { useCallStore } from '@/stores/call'
import { useChannelsStore } from '@/stores/channels'
import { useWorkspacesStore } from '@/stores/workspaces'
import { afterFirstPaint } from '@/utils/firstPaint'

/** Text fields keep the context menu (paste) on mobile; the rest of the page does not. */
function allowsContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false
  return target.closest('input, textarea, [contenteditable=""], [contenteditable="true"]') !== null
}

/** The stored interface language's table (a chunk unless English); the stored code itself. */
async function loadStoredLocaleTable(stored: string | null): Promise<string | null> {
  if (!isSupportedLocale(stored)) return stored
  try {
    await loadLocaleTable(stored)
    return stored
  } catch (e) {
    // Without its table the language would show English anyway; start in it.
    reportError(e, 'bootstrap')
    return null
  }
}

/** The attributes the style sheet keys on: the runtime's platform and, in the Linux shell, the engine. */
export function setPlatformAttributes(root: HTMLElement = document.documentElement): void {
  root.dataset.platform = Capacitor.getPlatform()
  if (isDesktopShell() && navigator.userAgent.includes('Linux')) root.dataset.webview = 'webkitgtk'
  else delete root.dataset.webview
}

// The marks name the start-up's steps for the start-up profile in bench/startup.
export async function bootstrapApp(): Promise<void> {
  performance.mark('boot:start')
  if (isNativePlatform()) {
    document.addEventListener('contextmenu', (e) => {
      if (!allowsContextMenu(e.target)) e.preventDefault()
    })
  }
  setPlatformAttributes()
  initErrorReporting()

  const app = createApp(App)
  app.config.errorHandler = (err) => {
    console.error('Unhandled Vue error', err)
    reportError(err, 'vue')
  }
  const pinia = createPinia()
  app.use(pinia)

  if (import.meta.env.VITE_LOOPBACK_CALL_MEDIA === '1') {
    // Test builds only: the constant check drops this import from release builds.
    const { loopbackCallMedia } = await import('@/dev/loopbackCallMedia')
    useCallStore().setMediaFactories(loopbackCallMedia())
  }

  // A device with a stored session fetches the signed-in layout's first screen
  // now, beside the preferences and the secret store's answer, instead of after
  // them: it is the longest step of a signed-in start.
  const preloadFirstScreen = () =>
    Promise.all([preloadSignedInLayout(matchesWideLayout()), preloadHomeScreen()]).catch((e: unknown) =>
      reportError(e, 'bootstrap'),
    )
  let firstScreen = hasStoredSession() ? preloadFirstScreen() : null

  const auth = useAuthStore()
  setTokenRefreshHandler((token) => auth.setToken(token))
  setSessionEndHandler(() => auth.purgeLocalData())

  // Started now, awaited after the preferences: a rejection waits until then.
  const session = auth.loadSession()
  session.catch(() => undefined)

  // Loaded now; awaited before the first render only where that render can
  // hold Khmer text (see loadKhmerFonts): the sign-in page in another language
  // has none and paints without waiting on them.
  const khmerFonts = loadKhmerFonts()

  const [locale] = await Promise.all([
    getStoredValue(STORAGE_KEYS.locale).then(loadStoredLocaleTable),
    initNetworkStatus(),
    initDownloadCache(),
    loadNotificationsEnabled(),
    initTheme(),
    loadMessageAlignment(),
    loadSidebarCollapsed(),
    loadPreferredLanguage(),
    loadNotificationSound(),
  ])

  performance.mark('boot:preferences')
  const i18n = createAppI18n(locale)
  persistLocaleChanges(i18n)
  syncDocumentLanguage(i18n)

  // The keyboard's inset is known before the first screen lays out its composer.
  await initWindowInsets()
  installKeyboardInset()

  await session
  if (locale === 'km' || auth.isLoggedIn) await khmerFonts
  performance.mark('boot:session')
  // The signed-in client is loaded on demand; a restored session shows it
  // first, so its first screen loads now (if the stored user did not start it
  // already), beside the mount. The rest of it (a conversation's screen, the
  // other tabs' lists) waits for the first paint.
  const preloadSignedIn = () => {
    Promise.all([preloadFirstScreen(), preloadStartScreens(), preloadSidebarScreens()]).catch((e: unknown) =>
      reportError(e, 'bootstrap'),
    )
  }
  if (auth.isLoggedIn) {
    firstScreen ??= preloadFirstScreen()
    // The channel list from its local copy before the first render: the layout
    // and the list are then built, laid out and painted once, not twice.
    const teamId = useWorkspacesStore().currentId
    if (teamId)
      await useChannelsStore()
        .restoreOffline(teamId)
        .catch((e: unknown) => reportError(e, 'bootstrap'))
  }

  app.use(router)
  installScreenTracking(router, createStackAdapters())
  // A restored session whose tokens turn out to be gone ends on the sign-in page.
  void auth.whenTokensKnown().then(() => {
    if (!auth.isLoggedIn && router.currentRoute.value.path !== '/') void router.replace('/').catch(() => undefined)
  })
  app.use(i18n)
  // Signed in, the first render waits for the layout's chunk and the first
  // route (both loading since the start): rendered earlier, the root would be
  // empty, then the layout on the way to "/", then the home screen.
  if (auth.isLoggedIn && firstScreen) await Promise.all([firstScreen, router.isReady().catch(() => undefined)])
  app.mount('#app')
  performance.mark('boot:mounted')
  if (isNativePlatform()) hideSplashScreen()
  // Once the first screen is up, so that opening the first conversation does
  // not wait on the system's fonts nor on compiling the timeline: see
  // warmTimelineFonts and warmTimeline.
  const idle = window.requestIdleCallback ?? ((run: () => void) => setTimeout(run, 200))
  afterFirstPaint(() => {
    idle(() => {
      warmTimelineFonts()
      idle(() =>
        import('@/components/message/timelineWarmup')
          .then(({ warmTimeline }) => warmTimeline(app._context))
          .catch((e: unknown) => reportError(e, 'bootstrap')),
      )
    })
    // Signed out: loaded while the person types, so signing in does not wait on
    // it; signed in: what the first screen did not need.
    preloadSignedIn()
  })
}

interface SplashScreenPlugin {
  hide(): Promise<void>
}

/** The native launch picture stays until the first screen is drawn; without it the app still works. */
function hideSplashScreen(): void {
  registerPlugin<SplashScreenPlugin>('SplashScreen')
    .hide()
    .catch((e: unknown) => console.warn('SplashScreen hide failed', e))
}

/** Replaces the page by a plain notice with the error; text only, never markup. */
export function showStartupFailure(error: unknown): void {
  console.error('Failed to bootstrap app', error)
  reportError(error, 'bootstrap')
  const root = document.getElementById('app')
  if (!root) return
  const block = document.createElement('div')
  block.setAttribute('role', 'alert')
  Object.assign(block.style, {
    padding: '24px',
    fontFamily: 'system-ui, sans-serif',
    color: '#e5e7eb',
    background: '#0f1117',
    minHeight: '100vh',
    boxSizing: 'border-box',
  })
  const heading = document.createElement('h1')
  heading.textContent = 'Orvendal failed to start'
  Object.assign(heading.style, { font: '600 18px/1.4 system-ui, sans-serif', margin: '0 0 12px' })
  const detail = document.createElement('pre')
  detail.textContent = error instanceof Error ? `${error.message}\n\n${error.stack ?? ''}` : String(error)
  Object.assign(detail.style, {
    whiteSpace: 'pre-wrap',
    overflowWrap: 'anywhere',
    wordBreak: 'break-word',
    font: '13px/1.5 ui-monospace, monospace',
    color: '#9ca3af',
    margin: '0',
  })
  block.append(heading, detail)
  root.replaceChildren(block)
}
