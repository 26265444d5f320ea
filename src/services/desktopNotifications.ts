// The page side of the desktop shell's notifications: window focus, permission,
// click-aware notifications through `notify_message` (with the plain plugin
// notification as fall-back), the click route back into the app, and the
// unread badge on the taskbar button. Off the desktop shell everything is a
// no-op with a neutral answer; nothing here ever rejects.
import { isDesktopShell, isWindowsUserAgent } from '@/services/platform'
import { readThemeColor } from '@/services/theme'
import { areNotificationsEnabled } from '@/services/displayPreferences'
import { invoke, listen } from '@/services/shell'
import { callEach } from '@/utils/listeners'
import {
  formatMessageNotificationBody,
  formatMessageNotificationTitle,
  formatReactionNotificationBody,
  formatReactionNotificationTitle,
} from '@/utils/text/previews'
import type { Translate } from '@/utils/text/translate'

export interface NotificationTarget {
  channelId: string
  messageId: string
  threadRootId?: string
}

/** The parts of a message a notification shows (the full record is the chat store's). */
export interface NoticeMessage {
  id: string
  content?: string | null
  [field: string]: unknown
}

export interface MessageNotice {
  channelId: string
  channelName?: string | null
  senderName?: string | null
  message: NoticeMessage
  threadRootId?: string | null
  isMention: boolean
}

export interface ReactionNotice {
  channelId: string
  messageId: string
  threadRootId?: string | null
  channelName?: string | null
  actorName?: string | null
  emoji: string
  message?: NoticeMessage | null
}

export type { Translate }

/** Builds the title and body of each kind of notification. */
export interface NotificationTexts {
  messageTitle(notice: MessageNotice, t: Translate): string
  messageBody(notice: MessageNotice, t: Translate): string
  reactionTitle(notice: ReactionNotice, t: Translate): string
  reactionBody(notice: ReactionNotice, t: Translate): string
}

const TAG = '[desktop-notifications]'
const WINDOW_LABEL = 'main'
/** Event the shell emits when the main window gains or loses the focus (payload: boolean). */
export const WINDOW_FOCUS_EVENT = 'window-focus-changed'
export const NOTIFICATION_CLICKED_EVENT = 'notification-clicked'

/** The message pipeline's texts: previews of every message kind, with code flattened. */
export const defaultNotificationTexts: NotificationTexts = {
  messageTitle: formatMessageNotificationTitle,
  messageBody: formatMessageNotificationBody,
  reactionTitle: formatReactionNotificationTitle,
  reactionBody: formatReactionNotificationBody,
}

let clickHandler: ((target: NotificationTarget) => void) | null = null
let clickListening = false
let focusTracking = false
let windowFocused = true
const focusListeners = new Set<(focused: boolean) => void>()
let translate: Translate | null = null
let texts: NotificationTexts = defaultNotificationTexts
let badgeImage: Promise<number | null> | null = null

/** Test hook: back to the page's start state. @internal */
export function resetDesktopNotifications(): void {
  clickHandler = null
  clickListening = false
  focusTracking = false
  windowFocused = true
  focusListeners.clear()
  translate = null
  texts = defaultNotificationTexts
  badgeImage = null
}

export function setNotificationClickHandler(handler: (target: NotificationTarget) => void): void {
  clickHandler = handler
}

export function isWindowFocused(): boolean {
  return isDesktopShell() ? windowFocused : true
}

export function onWindowFocusChange(listener: (focused: boolean) => void): () => void {
  focusListeners.add(listener)
  return () => focusListeners.delete(listener)
}

/** Starts following the main window's focus (once; retried after a failure). */
export async function startFocusTracking(): Promise<void> {
  if (!isDesktopShell() || focusTracking) return
  focusTracking = true
  try {
    windowFocused = (await invoke<boolean>('plugin:window|is_focused', { label: WINDOW_LABEL })) !== false
    await listen<boolean>(WINDOW_FOCUS_EVENT, (e) => {
      windowFocused = e.payload === true
      callEach(focusListeners, windowFocused, (err) => console.error(TAG, 'focus listener error', err))
    })
  } catch (e) {
    console.error(TAG, 'focus tracking failed', e)
    focusTracking = false
  }
}

async function listenForClicks(): Promise<void> {
  if (clickListening) return
  clickListening = true
  try {
    await listen<NotificationTarget | null>(NOTIFICATION_CLICKED_EVENT, (e) => {
      clickHandler?.(e.payload ?? ({} as NotificationTarget))
    })
  } catch (e) {
    console.error(TAG, 'click listener failed', e)
    clickListening = false
  }
}

async function permissionGranted(): Promise<boolean> {
  return (await invoke<boolean | null>('plugin:notification|is_permission_granted')) === true
}

/** Called once the user is signed in (desktop only). */
export async function initDesktopNotifications(t: Translate, customTexts?: NotificationTexts): Promise<void> {
  if (!isDesktopShell()) return
  translate = t
  if (customTexts) texts = customTexts
  await startFocusTracking()
  await listenForClicks()
  if (!areNotificationsEnabled()) return
  try {
    if (!(await permissionGranted())) await invoke('plugin:notification|request_permission')
  } catch (e) {
    console.error(TAG, 'init permission check failed', e)
  }
}

export async function getDesktopNotificationPermission(): Promise<'granted' | 'prompt'> {
  if (!isDesktopShell()) return 'granted'
  try {
    return (await permissionGranted()) ? 'granted' : 'prompt'
  } catch (e) {
    console.error(TAG, 'reading permission failed', e)
    return 'prompt'
  }
}

export async function requestDesktopNotificationPermission(): Promise<boolean> {
  if (!isDesktopShell()) return false
  try {
    if (await permissionGranted()) return true
    return (await invoke<string>('plugin:notification|request_permission')) === 'granted'
  } catch (e) {
    console.error(TAG, 'permission request failed', e)
    return false
  }
}

async function raise(title: string, body: string, target: NotificationTarget): Promise<void> {
  try {
    await invoke('notify_message', { title, body, target })
  } catch (e) {
    console.warn(TAG, 'click-aware notify failed, falling back', e)
    await invoke('plugin:notification|notify', { options: { title, body } })
  }
}

async function notify(build: (t: Translate) => { title: string; body: string; target: NotificationTarget }) {
  const t = translate
  if (!isDesktopShell() || !t) return
  try {
    if (!(await permissionGranted())) return
    const { title, body, target } = build(t)
    await raise(title, body, target)
  } catch (e) {
    console.error(TAG, 'notify failed', e)
  }
}

function makeTarget(channelId: string, messageId: string, threadRootId?: string | null): NotificationTarget {
  return threadRootId ? { channelId, messageId, threadRootId } : { channelId, messageId }
}

export function notifyNewMessage(notice: MessageNotice): Promise<void> {
  return notify((t) => ({
    title: texts.messageTitle(notice, t),
    body: texts.messageBody(notice, t),
    target: makeTarget(notice.channelId, notice.message.id, notice.threadRootId),
  }))
}

export function notifyReaction(notice: ReactionNotice): Promise<void> {
  return notify((t) => ({
    title: texts.reactionTitle(notice, t),
    body: texts.reactionBody(notice, t),
    target: makeTarget(notice.channelId, notice.messageId, notice.threadRootId),
  }))
}

export async function openDesktopNotificationSettings(): Promise<void> {
  if (!isDesktopShell()) return
  const ua = typeof navigator === 'undefined' ? '' : navigator.userAgent
  let url: string | null = null
  if (ua.includes('Mac')) url = 'x-apple.systempreferences:com.apple.preference.notifications'
  else if (ua.includes('Windows')) url = 'ms-settings:notifications'
  if (!url) return
  try {
    await invoke('plugin:opener|open_url', { url })
  } catch (e) {
    console.error(TAG, 'opening settings failed', e)
  }
}

const DOT_SIZE = 32
const DOT_FALLBACK_COLOR = '#ef4444'

/** Draws the red dot once; resolves with the shell's image id, or null without a 2D context. */
function redDotImage(): Promise<number | null> {
  badgeImage ??= (async () => {
    const canvas = document.createElement('canvas')
    canvas.width = DOT_SIZE
    canvas.height = DOT_SIZE
    const ctx = canvas.getContext('2d')
    if (!ctx) return null
    ctx.fillStyle = readThemeColor('danger') ?? DOT_FALLBACK_COLOR
    ctx.beginPath()
    ctx.arc(16, 16, 12, 0, Math.PI * 2)
    ctx.fill()
    const rgba = Array.from(ctx.getImageData(0, 0, DOT_SIZE, DOT_SIZE).data)
    return invoke<number>('plugin:image|new', { rgba, width: DOT_SIZE, height: DOT_SIZE })
  })()
  // A failed creation is retried next time rather than remembered.
  badgeImage.catch(() => {
    badgeImage = null
  })
  return badgeImage
}

export async function setUnreadBadge(count: number): Promise<void> {
  if (!isDesktopShell()) return
  try {
    if (isWindowsUserAgent()) {
      const image = count > 0 ? await redDotImage() : null
      await invoke('plugin:window|set_overlay_icon', { label: WINDOW_LABEL, value: image })
    } else {
      await invoke('plugin:window|set_badge_count', { label: WINDOW_LABEL, value: count > 0 ? count : null })
    }
  } catch (e) {
    console.error(TAG, 'badge update failed', e)
  }
}
