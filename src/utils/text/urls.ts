// URL helpers shared by link detection, link previews and the external opener.

const HTTP_PREFIX = /^https?:\/\//i

/** The text as is when it starts with http:// or https:// (any case), else with "https://" in front. */
export function ensureHttpScheme(text: string): string {
  return HTTP_PREFIX.test(text) ? text : `https://${text}`
}

/** The host name without a leading "www.", or the text itself when it is no URL. */
export function getUrlHost(text: string): string {
  try {
    return new URL(ensureHttpScheme(text)).hostname.replace(/^www\./i, '')
  } catch {
    return text
  }
}

/**
 * A link the app may hand to a browser: http or https only, else undefined. The
 * parsed form is returned, so what is opened is exactly what was checked.
 */
export function normalizeExternalUrl(text: string | null | undefined): string | undefined {
  const candidate = ensureHttpScheme((text ?? '').trim())
  try {
    const url = new URL(candidate)
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : undefined
  } catch {
    return undefined
  }
}
