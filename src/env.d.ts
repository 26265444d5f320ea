/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** REST and WebSocket origin of the service (http/https). */
  readonly VITE_API_ORIGIN?: string
  /** Origin serving uploaded media. */
  readonly VITE_MEDIA_ORIGIN?: string
  /** Error-reporting key (empty: reporting off). */
  readonly VITE_ERROR_REPORTING_DSN?: string
  /** Host of the update manifests. */
  readonly VITE_UPDATE_HOST?: string
  /** Origin of the service's web pages (privacy, terms, release notes); the API origin by default. */
  readonly VITE_WEB_ORIGIN?: string
  /** "1" in test builds only: calls use the loopback media rooms of src/dev instead of a media server. */
  readonly VITE_LOOPBACK_CALL_MEDIA?: string
}

/** The client's version, from package.json at build time. */
declare const __APP_VERSION__: string

interface ImportMeta {
  readonly env: ImportMetaEnv
}

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
