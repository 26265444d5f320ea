// Unexpected front-end errors sent to the error-reporting service, tagged with
// where they arose. Reporting is on only when the build has a reporting key.
//
// A report carries the error's kind, its stack and the user's id: no breadcrumbs,
// no request, no extra data; texts that look like a phone number, an access token
// or an authenticator secret are masked in what remains, because an error's
// message may quote what the user typed or what the service answered.
import { registerPlugin } from '@capacitor/core'
import type { ErrorEvent, EventHint } from '@sentry/browser'
import { watch, type WatchStopHandle } from 'vue'
import { START_LOCATION, type Router } from 'vue-router'
import { getRoutePattern } from '@/router/graph'
import { createStackAdapters, type StackAdapter } from '@/router/stacks'
import { APP_VERSION, ERROR_REPORTING_DSN } from '@/services/config'
import { getErrorStatus, isNetworkError } from '@/services/errors'
import { isNativePlatform } from '@/services/platform'

type Sdk = typeof import('@sentry/browser')

const UNREPORTED_STATUSES = new Set([401, 403, 404])

/** Whether an error is worth a report: not a lost connection, not a refusal the user caused. */
export function shouldReportError(error: unknown): boolean {
  if (isNetworkError(error)) return false
  return !UNREPORTED_STATUSES.has(getErrorStatus(error))
}

const MASKS: readonly [RegExp, string][] = [
  // Signed tokens: three base64url parts.
  [/\beyJ[\w-]+\.[\w-]+\.[\w-]*/g, '[token]'],
  // Secrets and tokens named in a query or an enrolment link.
  [/\b(secret|token|access_token|refresh_token)=[^&\s"']+/gi, '$1=[redacted]'],
  // Phone numbers: a plus and at least seven digits, spaces or dashes allowed.
  [/\+\d[\d\s-]{6,}\d/g, '[phone]'],
  // Long base32 runs (authenticator secrets).
  [/\b[A-Z2-7]{16,}\b/g, '[secret]'],
]

export function maskPersonalText(text: string): string {
  let out = text
  for (const [pattern, replacement] of MASKS) out = out.replace(pattern, replacement)
  return out
}

function stripQuery(url: string | undefined): string | undefined {
  if (!url) return url
  const cut = url.search(/[?#]/)
  return cut < 0 ? url : url.slice(0, cut)
}

/** The report as it leaves: only the error, where it arose and the user's id. */
export function scrubReport(event: ErrorEvent): ErrorEvent {
  delete event.request
  delete event.extra
  delete event.breadcrumbs
  delete event.server_name
  event.user = event.user?.id ? { id: event.user.id } : undefined
  if (event.message) event.message = maskPersonalText(event.message)
  for (const ex of event.exception?.values ?? []) {
    if (ex.value) ex.value = maskPersonalText(ex.value)
    for (const frame of ex.stacktrace?.frames ?? []) {
      frame.filename = stripQuery(frame.filename)
      frame.abs_path = stripQuery(frame.abs_path)
      delete frame.vars
    }
  }
  return event
}

export function beforeSendReport(event: ErrorEvent, hint: EventHint): ErrorEvent | null {
  if (!shouldReportError(hint.originalException)) return null
  return scrubReport(event)
}

interface ReleaseInfo {
  release: string
  dist?: string
  environment: string
}

async function releaseInfo(): Promise<ReleaseInfo> {
  if (!isNativePlatform()) return { release: APP_VERSION, environment: 'production' }
  const { App } = await import('@capacitor/app')
  const info = await App.getInfo()
  return {
    release: info.version,
    dist: info.build,
    environment: info.id.endsWith('.dev') ? 'development' : 'production',
  }
}

// The SDK once it has started, and what was asked of it before.
let sdk: Sdk | null = null
let started = false
let pendingUser: string | null = null
let early: [unknown, string][] = []
const EARLY_REPORTS_MAX = 10

async function start(dsn: string): Promise<void> {
  const [loaded, info] = await Promise.all([import('@sentry/browser'), releaseInfo()])
  loaded.init({
    dsn,
    ...info,
    maxBreadcrumbs: 0,
    beforeSend: beforeSendReport,
  })
  loaded.setUser(pendingUser ? { id: pendingUser } : null)
  sdk = loaded
  for (const [error, context] of early.splice(0)) reportError(error, context)
}

/** Starts reporting once, without being awaited; a failure only warns. */
export function initErrorReporting(dsn: string = ERROR_REPORTING_DSN): void {
  if (started || !dsn) return
  started = true
  start(dsn).catch((e: unknown) => {
    started = false
    early = []
    console.warn('[analytics] sentry init failed', e instanceof Error ? e.name : typeof e)
  })
}

/** Sends the error with the tag `context` (where it arose); nothing while reporting is off. */
export function reportError(error: unknown, context: string): void {
  if (sdk) sdk.captureException(error, { tags: { context } })
  else if (started && early.length < EARLY_REPORTS_MAX) early.push([error, context])
}

// --- the mobile analytics plugin ---------------------------------------------------------

/** The mobile runtime's analytics plugin, as far as this module uses it. */
export interface AnalyticsPlugin {
  setUserId(options: { userId: string }): Promise<void>
  setCurrentScreen(options: { screenName: string }): Promise<void>
}

let analytics: AnalyticsPlugin | null = null
function analyticsPlugin(): AnalyticsPlugin {
  analytics ??= registerPlugin<AnalyticsPlugin>('Analytics')
  return analytics
}

/** Hands in the analytics plugin (tests); null goes back to the runtime's. */
export function setAnalyticsPlugin(next: AnalyticsPlugin | null): void {
  analytics = next
}

/** The user reports are made for: {id} only, or nobody; in the mobile shell also the analytics user. */
export function setErrorReportUser(userId: string | null): void {
  pendingUser = userId
  sdk?.setUser(userId ? { id: userId } : null)
  if (!isNativePlatform()) return
  analyticsPlugin()
    .setUserId({ userId: userId ?? '' })
    .catch(() => console.warn('[analytics] setUserId failed'))
}

/**
 * Mobile shell only: reports the visible screen to analytics, as a route pattern
 * (no ids): the top of the first open navigation stack, else the router's page,
 * from the first navigation on.
 */
export function installScreenTracking(
  router: Router,
  stacks: readonly StackAdapter[] = createStackAdapters(),
): WatchStopHandle {
  if (!isNativePlatform()) return () => {}
  const visible = (): string => {
    for (const stack of stacks) {
      if (stack.depth() === 0) continue
      const top = stack.currentRoute()
      if (top) return top
    }
    return router.currentRoute.value.fullPath
  }
  return watch(
    visible,
    (location) => {
      if (router.currentRoute.value === START_LOCATION) return
      const screenName = getRoutePattern(router.resolve(location))
      analyticsPlugin()
        .setCurrentScreen({ screenName })
        .catch(() => console.warn('[analytics] setCurrentScreen failed'))
    },
    { immediate: true },
  )
}
