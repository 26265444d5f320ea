import { describe, expect, it } from 'vitest'
import {
  findOwningTab,
  findTabMenuEntry,
  findTabRoot,
  getRouteDepth,
  getTransitionDirection,
  isPanePlaceholderRoute,
  isProtectedPath,
  isSidebarlessRoute,
  isTabMenuEntry,
} from '../graph'
import { buildMessageRoute, buildNotificationRoute, getFirstParam } from '../paths'

describe('depth and direction', () => {
  it.each([
    ['/home', 0],
    ['/', 0],
    ['/chats/:channelId?', 1],
    ['/chat/thread/:rootId', 2],
    ['/settings/members/:id', 2],
    ['/board/:boardId', 1],
    ['/account/photo', 1],
  ])('depth of %s is %i', (pattern, depth) => {
    expect(getRouteDepth(pattern)).toBe(depth)
  })

  it.each([
    ['/dm', '/home', 'none'],
    ['/home', '/home', 'none'],
    ['/chats/:channelId?', '/home', 'forward'],
    ['/home', '/chat/thread/:rootId', 'back'],
    ['/settings/members/:id', '/settings/members', 'forward'],
    ['/dm/search', '/search', 'none'],
  ])('from %s to %s... ', (target, source, direction) => {
    expect(getTransitionDirection(target, source)).toBe(direction)
  })
})

describe('tabs and menus', () => {
  it.each([
    // pattern, tab root, owning tab, menu entry, sidebarless, pane placeholder
    ['/settings/members/:id', '/account', '/account', '/settings/members', false, false],
    ['/settings', '/account', '/account', '/settings', false, false],
    ['/account', '/account', '/account', null, false, true],
    ['/chat/thread/:rootId', '/home', null, null, false, false],
    ['/files', '/files', '/files', null, true, false],
    ['/board/:boardId', '/board', '/board', null, false, false],
    ['/inbox', '/inbox', '/inbox', null, false, true],
    ['/', '/home', null, null, false, false],
  ])('%s', (pattern, tab, owner, entry, sidebarless, pane) => {
    expect([
      findTabRoot(pattern),
      findOwningTab(pattern),
      findTabMenuEntry(pattern),
      isSidebarlessRoute(pattern),
      isPanePlaceholderRoute(pattern),
    ]).toEqual([tab, owner, entry, sidebarless, pane])
    expect(isTabMenuEntry(pattern)).toBe(entry === pattern)
  })

  it.each([
    ['/home', true],
    ['/home/x', true],
    ['/homeless', false],
    ['/chat/thread/1', true],
    ['/chatter', false],
    ['/', false],
  ])('%s protected: %s', (path, protectedPath) => {
    expect(isProtectedPath(path)).toBe(protectedPath)
  })
})

describe('paths', () => {
  it('builds message routes and reads parameters', () => {
    expect(buildMessageRoute({ channelId: 'c1', messageId: 'm1', threadRootId: 'r1' })).toEqual({
      path: '/chat/thread/r1',
      query: { channel: 'c1', message: 'm1' },
    })
    expect(buildMessageRoute({ channelId: 'c 1' })).toEqual({ path: '/chats/c%201', query: {} })
    expect([getFirstParam('a'), getFirstParam(['b', 'c']), getFirstParam(undefined), getFirstParam([1])]).toEqual([
      'a',
      'b',
      '',
      '',
    ])
  })

  it.each([
    [
      { channelId: 'c1', messageId: 'm1' },
      { path: '/chats/c1', query: { message: 'm1' } },
    ],
    [
      { channelId: 'c1', messageId: 'm1', threadRootId: 'r1' },
      { path: '/chat/thread/r1', query: { channel: 'c1', message: 'm1' } },
    ],
    [{ channelId: '../../settings', messageId: 'm1' }, null],
    [{ channelId: 'c1', messageId: '?x=1' }, null],
    [{ channelId: 'c1', threadRootId: 7 }, null],
    [{ messageId: 'm1' }, null],
    [{}, null],
    ['c1', null],
    [null, null],
  ])('notification target %j', (target, route) => {
    expect(buildNotificationRoute(target)).toEqual(route)
  })
})
