// On the phone layout conversations and settings pages open as layers over a
// tab while the address stays on the tab. The stack guard turns route changes
// into stack operations; the wide layout passes them through as pages.
import type { LocationQuery, RouteParamsGeneric, Router } from 'vue-router'
import { START_LOCATION } from 'vue-router'
import { rememberChatReturnPath, useChatStackStore } from '@/stores/chatStack'
import { useSettingsStackStore } from '@/stores/settingsStack'
import {
  CHAT_ROUTE,
  DIRECT_DRAFT_ROUTE,
  MEMBER_ROUTE,
  THREAD_ROUTE,
  findTabRoot,
  getRoutePattern,
  isTabRoot,
} from '@/utils/navigation/graph'
import { buildChatPath, buildDirectDraftPath, buildMemberSettingsPath, buildThreadPath, getFirstParam } from '@/utils/navigation/paths'

export type StackKind = 'chat' | 'settings'

/** A navigation held for a stack: the target's pattern with its parameters and query. */
export interface StackRequest {
  path: string
  params: RouteParamsGeneric
  query: LocationQuery
}

export interface StackAdapter {
  kind: StackKind
  routes: readonly string[]
  requiredTab(pattern: string): string | null
  depth(): number
  apply(request: StackRequest): void
  currentRoute(): string | null
  closeAll(): void
  onAbort?(fromPattern: string): void
}

export const CHAT_STACK_ROUTES: readonly string[] = [CHAT_ROUTE, DIRECT_DRAFT_ROUTE, THREAD_ROUTE]
export const SETTINGS_STACK_ROUTES: readonly string[] = [
  '/settings',
  '/settings/members',
  MEMBER_ROUTE,
  '/settings/devices',
  '/files',
]

export function createChatStackAdapter(): StackAdapter {
  const chat = useChatStackStore()
  return {
    kind: 'chat',
    routes: CHAT_STACK_ROUTES,
    requiredTab: () => null,
    depth: () => chat.depth,
    apply({ path, params, query }) {
      if (path === THREAD_ROUTE) {
        chat.openThread(getFirstParam(params.rootId), getFirstParam(query.channel), getFirstParam(query.message))
      } else if (path === DIRECT_DRAFT_ROUTE) chat.openDraft(getFirstParam(params.userId))
      else chat.openChannel(getFirstParam(params.channelId), getFirstParam(query.message))
    },
    currentRoute() {
      if (!chat.chatOpen) return null
      if (chat.threadOpen) return buildThreadPath(chat.threadRootId)
      if (chat.draftUserId) return buildDirectDraftPath(chat.draftUserId)
      return buildChatPath(chat.channelId)
    },
    closeAll: () => chat.closeAll(),
    onAbort: (fromPattern) => rememberChatReturnPath(fromPattern),
  }
}

export function createSettingsStackAdapter(): StackAdapter {
  const settings = useSettingsStackStore()
  return {
    kind: 'settings',
    routes: SETTINGS_STACK_ROUTES,
    requiredTab: (pattern) => (pattern === '/files' ? '/home' : findTabRoot(pattern)),
    depth: () => settings.depth,
    apply({ path, params }) {
      if (path === '/files') settings.openFiles()
      else if (path === MEMBER_ROUTE) settings.openMember(getFirstParam(params.id))
      else if (path === '/settings/members') settings.openMembers()
      else if (path === '/settings/devices') settings.openDevices()
      else settings.openSettings()
    },
    currentRoute() {
      if (settings.memberOpen) return buildMemberSettingsPath(settings.memberId)
      if (settings.membersOpen) return '/settings/members'
      if (settings.devicesOpen) return '/settings/devices'
      if (settings.settingsOpen) return '/settings'
      if (settings.filesOpen) return '/files'
      return null
    },
    closeAll: () => settings.closeAll(),
  }
}

/** Chat first, settings second. */
export const STACK_ADAPTERS: readonly (() => StackAdapter)[] = [createChatStackAdapter, createSettingsStackAdapter]

export function createStackAdapters(): StackAdapter[] {
  return STACK_ADAPTERS.map((make) => make())
}

export function isAnyStackOpen(stacks: readonly StackAdapter[] = createStackAdapters()): boolean {
  return stacks.some((s) => s.depth() > 0)
}

/** The tab a stack opens over when the app starts on one of its routes. */
export function getStackHomeTab(stack: StackAdapter, pattern: string): string {
  return stack.requiredTab(pattern) ?? '/home'
}

export type StackDecision =
  | { kind: 'none' }
  | { kind: 'abort'; stack: StackAdapter; request: StackRequest }
  | { kind: 'redirect'; stack: StackAdapter; request: StackRequest; to: string }

export interface StackDecisionOptions {
  phoneLayout: boolean
  coldStart: boolean
  stacks: readonly StackAdapter[]
}

export function resolveStackNavigation(
  target: string,
  source: string,
  params: RouteParamsGeneric,
  query: LocationQuery,
  { phoneLayout, coldStart, stacks }: StackDecisionOptions,
): StackDecision {
  if (!phoneLayout) return { kind: 'none' }
  const stack = stacks.find((s) => s.routes.includes(target))
  if (!stack) return { kind: 'none' }
  const request: StackRequest = { path: target, params, query }
  if (coldStart) return { kind: 'redirect', stack, request, to: getStackHomeTab(stack, target) }
  const required = stack.requiredTab(target)
  if ((required === null && isTabRoot(source)) || source === required) return { kind: 'abort', stack, request }
  return { kind: 'redirect', stack, request, to: required ?? findTabRoot(source) }
}

/** Closes every other open stack, then applies the request to its own. */
export function applyStackRequest(stacks: readonly StackAdapter[], stack: StackAdapter, request: StackRequest): void {
  for (const other of stacks) if (other.kind !== stack.kind && other.depth() > 0) other.closeAll()
  stack.apply(request)
}

/** Installs the stack guard; returns the remover of its two hooks. */
export function installStackGuard(
  router: Router,
  makeStacks: () => StackAdapter[],
  isPhoneLayout: () => boolean,
): () => void {
  let pending: { kind: StackKind; request: StackRequest } | null = null

  const removeBefore = router.beforeEach((to, from) => {
    const stacks = makeStacks()
    const decision = resolveStackNavigation(getRoutePattern(to), getRoutePattern(from), to.params, to.query, {
      phoneLayout: isPhoneLayout(),
      coldStart: from === START_LOCATION,
      stacks,
    })
    if (decision.kind === 'redirect') {
      pending = { kind: decision.stack.kind, request: decision.request }
      return { path: decision.to, replace: true }
    }
    if (decision.kind === 'abort') {
      applyStackRequest(stacks, decision.stack, decision.request)
      decision.stack.onAbort?.(getRoutePattern(from))
      return false
    }
    return true
  })

  const removeAfter = router.afterEach((_to, _from, failure) => {
    if (failure) return
    const stacks = makeStacks()
    const held = pending
    pending = null
    const stack = held && stacks.find((s) => s.kind === held.kind)
    if (held && stack) {
      applyStackRequest(stacks, stack, held.request)
      return
    }
    for (const s of stacks) if (s.depth() > 0) s.closeAll()
  })

  return () => {
    removeBefore()
    removeAfter()
  }
}
