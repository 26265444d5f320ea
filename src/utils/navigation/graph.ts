// The navigation graph: which screen is the parent of which, which are tabs,
// and what the layouts derive from that. Everything here works on route
// patterns (the path of the matched route record), never on concrete paths,
// except the two tab tests that take a path.
import type { RouteLocationNormalizedGeneric } from 'vue-router'

export const CHAT_ROUTE = '/chats/:channelId?'
export const THREAD_ROUTE = '/chat/thread/:rootId'
export const DIRECT_DRAFT_ROUTE = '/dm/new/:userId'
export const MEMBER_ROUTE = '/settings/members/:id'

export const ROUTE_PARENTS: Readonly<Record<string, string>> = {
  [CHAT_ROUTE]: '/home',
  [THREAD_ROUTE]: CHAT_ROUTE,
  '/search': '/home',
  [MEMBER_ROUTE]: '/settings/members',
  '/settings/members': '/account',
  '/settings/devices': '/account',
  '/settings': '/account',
  '/account/photo': '/account',
  '/account': '/home',
  '/files': '/home',
  '/board': '/home',
  '/board/:boardId': '/board',
  '/dm': '/home',
  '/dm/search': '/dm',
  '/dm/hidden': '/dm',
  [DIRECT_DRAFT_ROUTE]: '/dm',
  '/inbox': '/home',
}

export const TAB_ROOTS: ReadonlySet<string> = new Set(['/home', '/dm', '/inbox', '/board', '/files', '/account'])

/** The tabs whose list screen fills the desktop sidebar. */
export const RAIL_TABS: ReadonlySet<string> = new Set(['/home', '/dm', '/inbox', '/board'])

/** Screens that slide over a tab; the whole surface may start a swipe back. */
export const OVERLAY_ROUTES: ReadonlySet<string> = new Set([
  CHAT_ROUTE,
  DIRECT_DRAFT_ROUTE,
  THREAD_ROUTE,
  '/search',
  '/dm/search',
  '/dm/hidden',
  '/settings',
  '/settings/members',
  MEMBER_ROUTE,
  '/settings/devices',
])

export interface TabMenu {
  tab: string
  /** The menu page a tap on the tab opens in the wide layout. */
  opensOn: string
  menu: readonly string[]
}

export const TAB_MENUS: readonly TabMenu[] = [
  { tab: '/account', opensOn: '/settings', menu: ['/settings', '/settings/members', '/settings/devices'] },
]

export const SIDEBARLESS_TABS: ReadonlySet<string> = new Set(['/files'])

export const PROTECTED_PREFIXES: readonly string[] = [
  '/home',
  '/dm',
  '/inbox',
  '/chats',
  '/chat',
  '/search',
  '/settings',
  '/files',
  '/board',
  '/account',
]

export const ROUTE_WALK_LIMIT = 10

/** The pattern itself, then its parents upwards (at most the walk limit of steps). */
function* ancestry(pattern: string): Generator<string> {
  let current: string | undefined = pattern
  for (let steps = 0; current !== undefined && steps <= ROUTE_WALK_LIMIT; steps++) {
    yield current
    current = ROUTE_PARENTS[current]
  }
}

export function getParentRoute(pattern: string): string | null {
  return ROUTE_PARENTS[pattern] ?? null
}

export function isTabRoot(path: string): boolean {
  return TAB_ROOTS.has(path)
}

export function isRailTab(path: string): boolean {
  return RAIL_TABS.has(path)
}

export function isOverlayRoute(pattern: string): boolean {
  return OVERLAY_ROUTES.has(pattern)
}

/** A path equal to a protected prefix or below one ("/homeless" is not below "/home"). */
export function isProtectedPath(path: string): boolean {
  return PROTECTED_PREFIXES.some((p) => path === p || path.startsWith(`${p}/`))
}

export function getRouteDepth(pattern: string): number {
  if (isTabRoot(pattern)) return 0
  let depth = 0
  let current = pattern
  for (let steps = 0; steps < ROUTE_WALK_LIMIT; steps++) {
    const parent = ROUTE_PARENTS[current]
    if (parent === undefined) break
    depth++
    if (isTabRoot(parent)) break
    current = parent
  }
  return depth
}

export type TransitionDirection = 'forward' | 'back' | 'none'

export function getTransitionDirection(target: string, source: string): TransitionDirection {
  if (target === source || (isTabRoot(target) && isTabRoot(source))) return 'none'
  const to = getRouteDepth(target)
  const from = getRouteDepth(source)
  if (to > from) return 'forward'
  if (to < from) return 'back'
  return 'none'
}

export function findTabRoot(pattern: string): string {
  for (const p of ancestry(pattern)) if (isTabRoot(p)) return p
  return '/home'
}

/** The tab a screen belongs to; a conversation belongs to none (it is opened from any tab). */
export function findOwningTab(pattern: string): string | null {
  for (const p of ancestry(pattern)) {
    if (p === CHAT_ROUTE) return null
    if (isTabRoot(p)) return p
  }
  return null
}

export function findTabWithMenu(pattern: string): TabMenu | null {
  const tab = findOwningTab(pattern)
  return TAB_MENUS.find((m) => m.tab === tab) ?? null
}

/** The first pattern upwards that is an entry of its tab's side menu. */
export function findTabMenuEntry(pattern: string): string | null {
  const menu = findTabWithMenu(pattern)
  if (!menu) return null
  for (const p of ancestry(pattern)) if (menu.menu.includes(p)) return p
  return null
}

export function isTabMenuEntry(pattern: string): boolean {
  return findTabMenuEntry(pattern) === pattern
}

/** The menu page a tab with a side menu opens on, or null. */
export function getTabMenuOpener(pattern: string): string | null {
  return TAB_MENUS.find((m) => m.tab === pattern)?.opensOn ?? null
}

export function isSidebarlessRoute(pattern: string): boolean {
  const tab = findOwningTab(pattern)
  return tab !== null && SIDEBARLESS_TABS.has(tab)
}

/** Screens that leave the desktop's main pane to its placeholder: the rail tabs and a tab that has a menu. */
export function isPanePlaceholderRoute(pattern: string): boolean {
  return isRailTab(pattern) || findTabWithMenu(pattern)?.tab === pattern
}

/** The path pattern of the last matched record; a route without any: its path. */
export function getRoutePattern(route: Pick<RouteLocationNormalizedGeneric, 'matched' | 'path'>): string {
  const last = route.matched[route.matched.length - 1]
  return last ? last.path : route.path
}
