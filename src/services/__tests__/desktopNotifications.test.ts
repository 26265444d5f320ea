import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetDisplayPreferences, saveNotificationsEnabled } from '@/services/displayPreferences'
import {
  getDesktopNotificationPermission,
  initDesktopNotifications,
  notifyNewMessage,
  notifyReaction,
  requestDesktopNotificationPermission,
  resetDesktopNotifications,
  setNotificationClickHandler,
  setUnreadBadge,
  type MessageNotice,
  type NotificationTarget,
} from '@/services/desktopNotifications'
import { desktopPage, webPage, type DesktopPage } from '@/services/__tests__/helpers'

const t = (key: string, params?: Record<string, unknown>) => (params ? `${key} ${JSON.stringify(params)}` : key)

const threadReply: MessageNotice = {
  channelId: 'c1',
  channelName: ' general ',
  senderName: 'Dara',
  message: { id: 'm9', content: 'hello' },
  threadRootId: 'm1',
  isMention: false,
}

let page: DesktopPage
beforeEach(() => {
  resetDesktopNotifications()
  resetDisplayPreferences()
  page = desktopPage()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => page.uninstall())

describe('notifications', () => {
  it('raise a click-aware notification whose click hands back the exact target', async () => {
    const clicks: NotificationTarget[] = []
    setNotificationClickHandler((target) => clicks.push(target))
    await initDesktopNotifications(t)
    await notifyNewMessage(threadReply)
    const [shown] = page.notifications.notifyMessages
    expect(shown.title).toBe('general')
    expect(shown.body).toBe('notifications.threadReplyLine {"sender":"Dara","preview":"hello"}')
    expect(shown.target).toEqual({ channelId: 'c1', messageId: 'm9', threadRootId: 'm1' })
    page.bridge.emit('notification-clicked', shown.target)
    expect(clicks).toEqual([{ channelId: 'c1', messageId: 'm9', threadRootId: 'm1' }])
  })

  it('fall back to a plain notification with the same texts when notify_message fails', async () => {
    page.notifications.notifyMessageError = 'toast failed'
    await initDesktopNotifications(t)
    await notifyReaction({ channelId: 'c1', messageId: 'm2', emoji: '👍', actorName: '', channelName: '' })
    expect(page.notifications.plain).toEqual([
      {
        title: 'notifications.newReaction',
        body: 'notifications.reactionLineNoPreview {"actor":"notifications.someone","emoji":"👍"}',
      },
    ])
  })

  it('ask for no permission when switched off in the preferences', async () => {
    await saveNotificationsEnabled(false)
    page.notifications.permission = false
    await initDesktopNotifications(t)
    expect(page.bridge.callsOf('plugin:notification|request_permission')).toHaveLength(0)
  })

  it('are not raised before initialisation or without permission', async () => {
    await notifyNewMessage(threadReply)
    page.notifications.permission = false
    page.notifications.requestAnswer = 'denied'
    await initDesktopNotifications(t)
    await notifyNewMessage(threadReply)
    expect(page.notifications.notifyMessages).toEqual([])
    expect(await getDesktopNotificationPermission()).toBe('prompt')
    expect(await requestDesktopNotificationPermission()).toBe(false)
  })
})

describe('unread badge', () => {
  it.each([
    ['Windows', { overlay: 'image' }],
    ['X11; Linux x86_64', { badge: 5 }],
  ])('on %s shows the unread state and removes it at 0', async (ua, shown) => {
    vi.stubGlobal('navigator', { ...navigator, userAgent: `Mozilla/5.0 (${ua})` })
    const fill = vi.fn()
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({
      beginPath() {},
      arc() {},
      fill,
      fillStyle: '',
      getImageData: () => ({ data: new Uint8ClampedArray(32 * 32 * 4) }),
    } as unknown as CanvasRenderingContext2D)
    await setUnreadBadge(3)
    await setUnreadBadge(5)
    if ('overlay' in shown) {
      expect(page.window.overlay).not.toBeNull()
      expect(page.window.images.size).toBe(1) // drawn once, reused
    } else {
      expect(page.window.badge).toBe(5)
    }
    await setUnreadBadge(0)
    expect([page.window.overlay, page.window.badge]).toEqual([null, null])
    vi.unstubAllGlobals()
  })
})

describe('off the desktop shell', () => {
  it('permission reads granted, a request answers false, and nothing is raised', async () => {
    page.uninstall()
    webPage()
    await initDesktopNotifications(t)
    await notifyNewMessage(threadReply)
    await setUnreadBadge(4)
    expect(await getDesktopNotificationPermission()).toBe('granted')
    expect(await requestDesktopNotificationPermission()).toBe(false)
    expect(page.bridge.calls).toEqual([])
  })
})
