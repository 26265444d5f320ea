// Unexpected front-end errors sent to the error-reporting service, tagged with
// where they arose. Reporting is on only when the build has a reporting key.
//
// A report carries the error's kind, its stack and the user's id: no breadcrumbs,
// no request, no extra data; texts that look like a file path in a home folder, a
// phone number, a token, an authenticator secret or a message's text are masked in
// every field that remains, because an error's message, its tags and contexts may
// quote what the user typed or what the service answered.
import { registerPlugin } from '@capacitor/core'
import type { ErrorEvent, EventHint } from '@sentry/browser'
import { watch, type WatchStopHandle } from 'vue'
import { START_LOCATION, type Router } from 'vue-router'
import { getRoutePattern } from '@/utils/navigation/graph'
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

// Names under which a token, a secret or a password travels: in a query, in JSON
// (also JSON quoted inside JSON) or as "name: value".
const SECRET_NAMES = String.raw`(?:access_?|refresh_?|id_?|push_?)?token|(?:totp_?|otp_?)?secret|otp|password`
// JSON fields that hold what people wrote.
const TEXT_NAMES = String.raw`content|text|body|caption|draft|preview|transcript|translation|comment|description|title`

const MASKS: readonly [RegExp, string | ((match: string) => string)][] = [
  // File paths in a home folder, also as file URLs: they carry the user's name and the file's.
  [
    /(?:file:\/\/)?(?:\/(?:home|Users|root|media|mnt|run\/media|var\/home)\/|[A-Za-z]:[\\/](?:Users|Documents and Settings)[\\/]|~\/)[^\n"'`<>|]*?(?=$|[\n"'`<>|]|[:,;]\s|\)(?:\s|$))/gm,
    '[path]',
  ],
  // Signed tokens: three base64url parts.
  [/\beyJ[\w-]+\.[\w-]+\.[\w-]*/g, '[token]'],
  [/\bBearer\s+[^\s"',;]+/gi, 'Bearer [token]'],
  [new RegExp(String.raw`(\b(?:${SECRET_NAMES})\b\\?["']?\s*[:=]\s*\\?["']?)[^"'\\&\s,;}]+`, 'gi'), '$1[redacted]'],
  [new RegExp(String.raw`(\b(?:${TEXT_NAMES})\b\\?"\s*:\s*\\?")(?:[^"\\]|\\[^"])*`, 'gi'), '$1[text]'],
  // Phone numbers: a plus and at least seven digits, spaces or dashes allowed.
  [/\+\d[\d\s-]{6,}\d/g, '[phone]'],
  // National format: 8 to 15 digits that start with 0 or "(", or are grouped by spaces
  // or dashes the way numbers are written (dates, versions, addresses and times are not).
  [/(?<![\w+/.:-])\(?\d[\d\s().-]{6,}\d(?![\w/:-])/g, maskNationalPhone],
  // Authenticator secrets: long base32 runs in either case, also in groups of four.
  [/\b[A-Z2-7]{16,}\b/g, '[secret]'],
  [/\b[A-Za-z2-7]{16,}\b/g, maskBase32],
  [/\b[A-Za-z2-7]{4}(?: [A-Za-z2-7]{4}){3,}\b/g, maskBase32],
]

function maskNationalPhone(match: string): string {
  const digits = match.replace(/\D/g, '').length
  if (digits < 8 || digits > 15 || /^\d{4}-\d{2}-\d{2}/.test(match)) return match
  if (/^[0(]/.test(match) || /\d[ -]\d/.test(match)) return '[phone]'
  return match
}

// A mixed run is a secret only with one of base32's digits in it: words are not.
function maskBase32(match: string): string {
  return /[2-7]/.test(match) && /[a-z]/i.test(match) ? '[secret]' : match
}

export function maskPersonalText(text: string): string {
  let out = text
  for (const [pattern, replacement] of MASKS)
    out = typeof replacement === 'string' ? out.replace(pattern, replacement) : out.replace(pattern, replacement)
  return out
}

function stripQuery(url: string | undefined): string | undefined {
  if (!url) return url
  const cut = url.search(/[?#]/)
  return cut < 0 ? url : url.slice(0, cut)
}

// Every text of a value, keys included, masked; nothing deeper than a report holds.
function maskDeep(value: unknown, depth = 0): unknown {
  if (typeof value === 'string') return maskPersonalText(value)
  if (depth > 12 || value === null || typeof value !== 'object') return value
  if (Array.isArray(value)) return value.map((v) => maskDeep(v, depth + 1))
  const out: Record<string, unknown> = {}
  for (const [key, v] of Object.entries(value)) out[maskPersonalText(key)] = maskDeep(v, depth + 1)
  return out
}

// Fields that say what sent the report and when: never personal, sent as they are.
const PLAIN_FIELDS = new Set([
  'event_id',
  'timestamp',
  'start_timestamp',
  'platform',
  'level',
  'release',
  'dist',
  'environment',
  'sdk',
  'type',
])

/** The report as it leaves: the error, where it arose and the user's id, every text of it masked. */
export function scrubReport(event: ErrorEvent): ErrorEvent {
  delete event.request
  delete event.extra
  delete event.breadcrumbs
  delete event.server_name
  event.user = event.user?.id ? { id: event.user.id } : undefined
  for (const ex of event.exception?.values ?? []) {
    for (const frame of ex.stacktrace?.frames ?? []) {
      frame.filename = stripQuery(frame.filename)
      frame.abs_path = stripQuery(frame.abs_path)
      delete frame.vars
    }
  }
  const fields = event as unknown as Record<string, unknown>
  for (const key of Object.keys(fields)) {
    if (!PLAIN_FIELDS.has(key) && key !== 'user') fields[key] = maskDeep(fields[key])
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

/** The user reports are made for: {id} only, or nobody; in the mobile shell also the analytics user. */
export function setErrorReportUser(userId: string | null): void {
  pendingUser = userId
  sdk?.setUser(userId ? { id: userId } : null)
  if (!isNativePlatform()) return
  analyticsPlugin()
    .setUserId({ userId: userId ?? '' })
    .catch(() => console.warn('[analytics] setUserId failed'))
}

/** A navigation stack as screen tracking sees it: how deep it is and the route on top. */
export interface ScreenStack {
  depth(): number
  currentRoute(): string | null
}

/**
 * Mobile shell only: reports the visible screen to analytics, as a route pattern
 * (no ids): the top of the first open navigation stack, else the router's page,
 * from the first navigation on.
 */
export function installScreenTracking(router: Router, stacks: readonly ScreenStack[]): WatchStopHandle {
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
