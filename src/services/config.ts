// Where the service lives. The origins are build settings (Vite env); the
// defaults point at the local stand-in service.
const env = import.meta.env

function trimOrigin(value: string | undefined, fallback: string): string {
  const v = (value ?? '').trim()
  return (v === '' ? fallback : v).replace(/\/+$/, '')
}

/** REST origin of the service. */
export const API_ORIGIN = trimOrigin(env.VITE_API_ORIGIN, 'http://localhost:8080')

/** The same host over WebSocket (wss for https, ws for http). */
export const WS_ORIGIN = API_ORIGIN.replace(/^http(s?):/i, (_m, s: string) => `ws${s}:`)

/** Origin of uploaded media; fetched without an authorization header. */
export const MEDIA_ORIGIN = trimOrigin(env.VITE_MEDIA_ORIGIN, API_ORIGIN)

/** Error-reporting key; empty turns reporting off. */
export const ERROR_REPORTING_DSN = (env.VITE_ERROR_REPORTING_DSN ?? '').trim()

/** Host of the update manifests. */
export const UPDATE_HOST = trimOrigin(env.VITE_UPDATE_HOST, 'http://localhost:8080')

/** The full URL of a REST path (beginning with "/"). */
export function apiUrl(path: string): string {
  return API_ORIGIN + path
}

/** The client's version, shown on the account screen and sent with error reports. */
export const APP_VERSION = __APP_VERSION__

/** Origin of the service's own web pages (privacy, terms, release notes). */
export const WEB_ORIGIN = trimOrigin(env.VITE_WEB_ORIGIN, API_ORIGIN)

/** The full URL of one of the service's web pages (path beginning with "/"). */
export function webPageUrl(path: string): string {
  return WEB_ORIGIN + path
}
