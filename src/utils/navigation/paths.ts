// Paths of the screens, built in one place. Every id is encoded as one path
// segment; ids that come from outside the page (a notification click) are
// checked first.
import type { LocationQueryRaw, RouteLocationRaw } from 'vue-router'

function segment(id: string): string {
  return encodeURIComponent(id)
}

export function buildChatPath(channelId?: string): string {
  return channelId ? `/chats/${segment(channelId)}` : '/chats'
}

export function isChatPath(path: string): boolean {
  return path === '/chats' || path.startsWith('/chats/')
}

export function buildThreadPath(rootId: string): string {
  return `/chat/thread/${segment(rootId)}`
}

export function buildDirectDraftPath(userId: string): string {
  return `/dm/new/${segment(userId)}`
}

export function isDirectDraftPath(path: string): boolean {
  return path.startsWith('/dm/new/')
}

export function buildMemberSettingsPath(id: string): string {
  return `/settings/members/${segment(id)}`
}

export function buildBoardPath(boardId: string): string {
  return `/board/${segment(boardId)}`
}

export interface MessageRouteOptions {
  channelId?: string
  messageId?: string
  threadRootId?: string
}

/** A thread (with its channel and message) or a conversation (with the message to show). */
export function buildMessageRoute({ channelId, messageId, threadRootId }: MessageRouteOptions): RouteLocationRaw {
  if (threadRootId) {
    const query: LocationQueryRaw = {}
    if (channelId) query.channel = channelId
    if (messageId) query.message = messageId
    return { path: buildThreadPath(threadRootId), query }
  }
  return { path: buildChatPath(channelId), query: messageId ? { message: messageId } : {} }
}

export function buildBoardCardRoute(boardId: string, cardId: string, commentId?: string): RouteLocationRaw {
  const query: LocationQueryRaw = { card: cardId }
  if (commentId) query.comment = commentId
  return { path: buildBoardPath(boardId), query }
}

/** A query or parameter value: a text as it is, the first of a list of texts, else empty. */
export function getFirstParam(value: unknown): string {
  if (typeof value === 'string') return value
  if (Array.isArray(value) && typeof value[0] === 'string') return value[0]
  return ''
}

const ROUTE_ID = /^[A-Za-z0-9_-]{1,128}$/

/** An id the service could have given: letters, digits, "_" and "-", at most 128. */
export function isRouteId(value: unknown): value is string {
  return typeof value === 'string' && ROUTE_ID.test(value)
}

/**
 * The route of a notification's target {channelId, messageId, threadRootId?},
 * or null when it names nothing or carries an id that is not one: the target
 * comes back from outside the page and must not steer it elsewhere.
 */
export function buildNotificationRoute(target: unknown): RouteLocationRaw | null {
  if (target === null || typeof target !== 'object' || Array.isArray(target)) return null
  const { channelId, messageId, threadRootId } = target as Record<string, unknown>
  const given = (v: unknown) => v !== undefined && v !== null && v !== ''
  for (const v of [channelId, messageId, threadRootId]) if (given(v) && !isRouteId(v)) return null
  const channel = given(channelId) ? (channelId as string) : ''
  const root = given(threadRootId) ? (threadRootId as string) : ''
  if (!channel && !root) return null
  return buildMessageRoute({
    channelId: channel,
    messageId: given(messageId) ? (messageId as string) : '',
    threadRootId: root,
  })
}
