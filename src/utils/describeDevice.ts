// Names a signed-in device from the platform and user-agent text it sent at sign-in.

export type DeviceKind = 'phone' | 'desktop' | 'web'

export interface DeviceDescription {
  /** Null when nothing in the user agent is recognised ("Unknown device"). */
  name: string | null
  kind: DeviceKind
}

const ANDROID = /Android (\d+(?:\.\d+)?)(?:; ([^;)]*))?/
const IOS = /(iPhone|iPad).*?OS (\d+)(?:_(\d+))?/

/** "Pixel 8 · Android 14", "Android 14", "iPhone · iOS 17.4"; null for anything else. */
export function describeMobileModel(userAgent: string): string | null {
  const android = ANDROID.exec(userAgent)
  if (android) {
    const version = `Android ${android[1]}`
    const model = (android[2] ?? '').replace(/ Build\/.*$/, '').trim()
    return model && model !== 'K' ? `${model} · ${version}` : version
  }
  const ios = IOS.exec(userAgent)
  if (ios) return `${ios[1]} · iOS ${ios[2]}${ios[3] ? `.${ios[3]}` : ''}`
  return null
}

const SYSTEMS: [RegExp, string][] = [
  [/Windows/, 'Windows'],
  [/iPhone|iPad/, 'iOS'],
  [/Android/, 'Android'],
  [/Mac OS X|Macintosh/, 'macOS'],
  [/CrOS/, 'ChromeOS'],
  [/Linux/, 'Linux'],
]

// Edge and Opera carry Chrome's token too, and Chrome carries Safari's: the order matters.
const BROWSERS: [RegExp, string][] = [
  [/Edg\//, 'Edge'],
  [/OPR\//, 'Opera'],
  [/Firefox\//, 'Firefox'],
  [/Chrome\//, 'Chrome'],
  [/Safari\//, 'Safari'],
]

function firstMatch(table: [RegExp, string][], text: string): string | null {
  return table.find(([pattern]) => pattern.test(text))?.[1] ?? null
}

export function detectOsName(userAgent: string): string | null {
  return firstMatch(SYSTEMS, userAgent)
}

export function detectBrowserName(userAgent: string): string | null {
  return firstMatch(BROWSERS, userAgent)
}

export function describeDevice(platform: string, userAgent: string): DeviceDescription {
  if (platform === 'android' || platform === 'ios') return { name: describeMobileModel(userAgent), kind: 'phone' }
  if (platform === 'desktop') return { name: detectOsName(userAgent), kind: 'desktop' }
  const parts = [detectBrowserName(userAgent), detectOsName(userAgent)].filter((p): p is string => p !== null)
  return { name: parts.length ? parts.join(' · ') : null, kind: 'web' }
}
