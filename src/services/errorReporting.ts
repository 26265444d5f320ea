// Unexpected front-end errors sent to the error-reporting service, tagged with
// where they arose. Reporting is on only when the build has a reporting key.
//
// A report is built from what is known to be safe, not by masking what looks
// personal: an error's message, its data, a request or a breadcrumb may quote what
// the user typed or what the service answered, in any wording or encoding. So a
// report keeps the error's type, each stack frame's file, function, line and
// column, the fields that say what sent it (release, environment, level, ...), the
// `context` tag and the user's id; every other text is dropped, or reduced to its
// kind and length where that still helps to read the report.
import { registerPlugin } from '@capacitor/core'
import type { ErrorEvent, EventHint, Exception, StackFrame, Stacktrace } from '@sentry/browser'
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

// What of a text may leave: its kind and length, never a character of it. JSON is
// recognised by parsing it, so nothing inside it (quoted JSON included) is looked at.
function shapeOf(text: string): string {
  return text === '' ? '' : `[${kindOf(text.trim())}, ${text.length} chars]`
}

function kindOf(text: string): string {
  try {
    const value: unknown = JSON.parse(text)
    if (Array.isArray(value)) return 'json array'
    if (value !== null && typeof value === 'object') return 'json object'
  } catch {
    // not JSON: one of the plain kinds below
  }
  if (/^[a-z][a-z\d+.-]*:\/\/\S*$/i.test(text)) return 'url'
  if (/^(?:\/|~\/|[a-z]:\\)\S/i.test(text)) return 'path'
  return 'text'
}

// Names the code gave: an error's class, a function in a stack (also "new Foo",
// "async Foo.bar", "Object.<anonymous>", "foo [as bar]"), the SDK's mechanism.
// A text that is not shaped like one is reduced like any other.
const CODE_NAME = /^(?:(?:new|async) )?[A-Za-z_$<?][\w$.<>*[\]/]{0,199}(?: \[as [\w$]+\])?$/

function codeName(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined
  return CODE_NAME.test(value) ? value : shapeOf(value)
}

// Folders whose paths name a person or hold their own files, wherever they appear
// in a frame's file (a development server serves them as "/@fs/home/<name>/...").
const PERSONAL_FOLDER =
  /(?:\/(?:home|Users|root|media|mnt|run\/media|var\/home|Volumes|tmp|var\/tmp|private|var\/folders)(?=\/|$)|[a-z]:[\\/](?:Users|Documents and Settings)(?=[\\/]|$)|(?:^|\/)~(?=\/|$))/i
const FRAME_MARKER = /^(?:<[\w ]+>|\[native code\]|native)$/

/** A stack frame's file: a script's address without query or fragment, a personal folder masked. */
function frameFile(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined
  const file = value.replace(/[?#][^]*$/, '')
  let decoded = file
  try {
    decoded = decodeURIComponent(file)
  } catch {
    // a stray "%": the file as it stands
  }
  const personal = PERSONAL_FOLDER.exec(decoded)
  if (personal) return `${decoded.slice(0, personal.index)}[path]`
  if (/^[a-z][a-z\d+.-]*:\/\/\S*$/i.test(file) || /^\/\S*$/.test(file) || FRAME_MARKER.test(file)) return file
  return shapeOf(value)
}

// Where an error arose: the only values of the report's `context` tag.
const REPORT_CONTEXTS = ['vue', 'bootstrap'] as const
type ReportContext = (typeof REPORT_CONTEXTS)[number]

function pick<T extends object>(fields: Partial<T>): Partial<T> {
  return Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined)) as Partial<T>
}

const numberOr = (value: unknown): number | undefined => (typeof value === 'number' ? value : undefined)
const booleanOr = (value: unknown): boolean | undefined => (typeof value === 'boolean' ? value : undefined)

function safeStacktrace(stack: Stacktrace | undefined): Stacktrace | undefined {
  if (!stack) return undefined
  const frames = (stack.frames ?? []).map((frame) =>
    pick<StackFrame>({
      filename: frameFile(frame.filename),
      abs_path: frameFile(frame.abs_path),
      function: codeName(frame.function),
      lineno: numberOr(frame.lineno),
      colno: numberOr(frame.colno),
      in_app: booleanOr(frame.in_app),
    }),
  )
  return { frames }
}

function safeException(ex: Exception): Exception {
  const mechanism = ex.mechanism
  return pick<Exception>({
    type: codeName(ex.type),
    value: typeof ex.value === 'string' ? shapeOf(ex.value) : undefined,
    stacktrace: safeStacktrace(ex.stacktrace),
    mechanism: mechanism
      ? (pick<NonNullable<Exception['mechanism']>>({
          type: codeName(mechanism.type),
          handled: booleanOr(mechanism.handled),
          synthetic: booleanOr(mechanism.synthetic),
          source: codeName(mechanism.source),
          exception_id: numberOr(mechanism.exception_id),
          parent_id: numberOr(mechanism.parent_id),
          is_exception_group: booleanOr(mechanism.is_exception_group),
        }) as Exception['mechanism'])
      : undefined,
  })
}

/**
 * The report as it leaves: the error's type and stack, what sent it, where it arose
 * and the user's id; its message only as a shape; nothing else of it.
 */
export function scrubReport(event: ErrorEvent): ErrorEvent {
  const context = REPORT_CONTEXTS.find((known) => known === event.tags?.context)
  const userId = event.user?.id
  const logMessage = event.logentry?.message
  return pick<ErrorEvent>({
    type: event.type,
    event_id: event.event_id,
    timestamp: event.timestamp,
    start_timestamp: event.start_timestamp,
    level: event.level,
    platform: event.platform,
    release: event.release,
    dist: event.dist,
    environment: event.environment,
    sdk: event.sdk,
    message: typeof event.message === 'string' ? shapeOf(event.message) : undefined,
    logentry: typeof logMessage === 'string' ? { message: shapeOf(logMessage) } : undefined,
    exception: event.exception ? { values: (event.exception.values ?? []).map(safeException) } : undefined,
    tags: context === undefined ? undefined : { context },
    user: typeof userId === 'string' || typeof userId === 'number' ? { id: userId } : undefined,
  }) as ErrorEvent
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
let early: [unknown, ReportContext][] = []
const EARLY_REPORTS_MAX = 10

async function start(dsn: string): Promise<void> {
  const [loaded, info] = await Promise.all([import('@sentry/browser'), releaseInfo()])
  loaded.init({
    dsn,
    ...info,
    maxBreadcrumbs: 0,
    // The report's user is its id alone: the service is not to add the sender's address.
    dataCollection: { userInfo: false },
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
export function reportError(error: unknown, context: ReportContext): void {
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
