// Picks the SQL driver of the run mode. Each driver is its own lazily loaded
// module, so the plain web page loads neither and the desktop never loads the
// mobile plugin.
import { isDesktopShell, isNativePlatform } from '@/services/platform'
import type { SqlDriver } from '@/data/sql/types'

export type * from '@/data/sql/types'

let chosen: Promise<SqlDriver | null> | null = null

/** The driver of this mode, or null in the plain web mode. The first call decides. */
export function loadSqlDriver(): Promise<SqlDriver | null> {
  chosen ??= (async () => {
    try {
      if (isNativePlatform()) return (await import('@/data/sql/capacitor')).createCapacitorDriver()
      if (isDesktopShell()) return (await import('@/data/sql/desktop')).createDesktopSqlDriver()
    } catch (e) {
      // A driver module that fails to load leaves the app without a cache, like the web mode.
      console.warn('[sqlite] driver module failed to load', e instanceof Error ? e.message : String(e))
    }
    return null
  })()
  return chosen
}
