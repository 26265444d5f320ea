// The notification switch of the account screen, routed to the mode: the
// desktop shell asks for the desktop permission, the plain web page has
// nothing to ask, the mobile shell registers its push token with the service.
// Also the mobile push itself: the token's registration, the Android channels,
// clearing a channel's delivered notifications, and where a tapped one leads.
import type { RouteLocationRaw } from 'vue-router'
import { deleteDevice, postDevice } from '@/services/devicesApi'
import {
  buildBoardCardRoute,
  buildBoardPath,
  buildChatPath,
  buildMemberSettingsPath,
  buildMessageRoute,
  isRouteId,
} from '@/utils/navigation/paths'
import {
  getDesktopNotificationPermission,
  openDesktopNotificationSettings,
  requestDesktopNotificationPermission,
} from '@/services/desktopNotifications'
import { areNotificationsEnabled, saveNotificationsEnabled } from '@/services/displayPreferences'
import { getErrorMessage } from '@/services/errors'
import { useMessageAlert } from '@/services/messageAlert'
import { isDesktopShell } from '@/services/platform'
import {
  pushRuntime,
  type PushChannel,
  type PushNotificationData,
  type PushPermissionState,
  type PushPlugin,
  type PushPluginListener,
} from '@/services/pushRuntime'
import { getNotificationSoundFile, setNotificationSound } from '@/services/sounds'
import { STORAGE_KEYS, getStoredValue, removeStoredValue, setStoredValue } from '@/services/storage'

export type NotificationPermission = 'granted' | 'prompt' | 'denied'

export interface NotificationsSwitchResult {
  enabled: boolean
  blocked: boolean
}

export function isMobilePlatform(): boolean {
  const r = pushRuntime()
  return r.native() && (r.platform() === 'android' || r.platform() === 'ios')
}

export function isAndroid(): boolean {
  return isMobilePlatform() && pushRuntime().platform() === 'android'
}

// --- module state ----------------------------------------------------------------------

let started = false
let registeredToken = ''
let listeners: PushPluginListener[] = []
// Bumped by every start and stop: a start that finds a newer number was superseded.
let generation = 0
let soundChain: Promise<void> = Promise.resolve()
let tapHandler: ((data: PushNotificationData) => void) | null = null
// While initPush waits for the runtime's first token: who takes it (or its error).
let tokenWaiter: { resolve: (token: string) => void; reject: (error: Error) => void } | null = null

/** How long initPush waits for the runtime to hand over the device's token. */
const PUSH_TOKEN_WAIT_MS = 30_000

/** Who handles a tapped notification (the root component's route wiring). */
export function setPushTapHandler(handler: ((data: PushNotificationData) => void) | null): void {
  tapHandler = handler
}

export const PUSH_CHANNELS: readonly PushChannel[] = [
  {
    id: 'orvendal_messages',
    name: 'Messages',
    description: 'New messages, mentions and reactions',
    importance: 4,
    visibility: 1,
    vibration: true,
    lights: true,
  },
  { id: 'orvendal_calls', name: 'Calls', description: 'Incoming calls', importance: 4, visibility: 1, vibration: true },
]

function mapPermission(state: PushPermissionState): NotificationPermission {
  if (state === 'granted') return 'granted'
  if (state === 'prompt' || state === 'prompt-with-rationale') return 'prompt'
  return 'denied'
}

export async function getNotificationPermission(): Promise<NotificationPermission> {
  if (isDesktopShell()) return getDesktopNotificationPermission()
  if (!isMobilePlatform()) return 'granted'
  try {
    return mapPermission((await pushRuntime().push.checkPermissions()).receive)
  } catch (e) {
    console.warn('[push] reading permission failed', getErrorMessage(e))
    return 'prompt'
  }
}

export async function openNotificationSettings(): Promise<void> {
  if (isDesktopShell()) {
    await openDesktopNotificationSettings()
    return
  }
  if (!isMobilePlatform()) return
  try {
    await pushRuntime().settings.open({ optionAndroid: 'application_notification_settings', optionIOS: 'app' })
  } catch (e) {
    console.warn('[push] opening notification settings failed', getErrorMessage(e))
  }
}

export async function setNotificationsEnabled(enabled: boolean): Promise<NotificationsSwitchResult> {
  await saveNotificationsEnabled(enabled)
  if (!enabled) {
    useMessageAlert().dismissMessageAlert()
    await disablePush()
    return { enabled: false, blocked: false }
  }
  if (isDesktopShell()) {
    const granted = await requestDesktopNotificationPermission()
    if (!granted) await saveNotificationsEnabled(false)
    return { enabled: granted, blocked: false }
  }
  if (!isMobilePlatform()) return { enabled: true, blocked: false }
  const permission = await getNotificationPermission()
  const outcome = await startPush()
  // Switched off (and maybe on again) meanwhile: the later switch decides.
  if (outcome === 'superseded') return { enabled: started, blocked: false }
  const running = outcome === 'running'
  if (!running) await saveNotificationsEnabled(false)
  return { enabled: running, blocked: !running && permission === 'denied' }
}

// --- push registration -----------------------------------------------------------------

/** Registers a token with the service, once per token; a failure forgets it and is passed on. */
export async function registerPushToken(token: string): Promise<void> {
  if (!token || token === registeredToken) return
  registeredToken = token
  try {
    await postDevice({ token, platform: pushRuntime().platform(), sound: getNotificationSoundFile() })
    await setStoredValue(STORAGE_KEYS.pushToken, token)
  } catch (e) {
    if (registeredToken === token) registeredToken = ''
    throw e
  }
}

/** Removes the listeners of the running start (or the given ones). */
async function removeListeners(which: PushPluginListener[] = listeners): Promise<void> {
  const old = which.splice(0)
  await Promise.all(old.map((l) => l.remove().catch(() => undefined)))
}

/** Adds the four listeners, each recorded in `into` as soon as it is added. */
async function addListeners(push: PushPlugin, into: PushPluginListener[]): Promise<void> {
  const add = async (listener: Promise<PushPluginListener>) => void into.push(await listener)
  await add(
    push.addListener('registration', (token) => {
      const waiter = tokenWaiter
      tokenWaiter = null
      if (waiter) {
        waiter.resolve(token.value)
        return
      }
      registerPushToken(token.value).catch((e: unknown) => console.warn('[push] token sync failed', getErrorMessage(e)))
    }),
  )
  await add(
    push.addListener('registrationError', (error) => {
      const waiter = tokenWaiter
      tokenWaiter = null
      waiter?.reject(new Error(error.error || 'push registration failed'))
    }),
  )
  await add(
    push.addListener('pushNotificationReceived', (n) => {
      console.info('[push] received in foreground', n.title ?? '')
    }),
  )
  await add(
    push.addListener('pushNotificationActionPerformed', (action) => {
      const data = action.notification.data ?? {}
      const channel = pushId(data, 'channel_id')
      if (channel) void clearChannelNotifications(channel)
      tapHandler?.(data)
    }),
  )
}

/** Starts push in the mobile shell: listeners, permission, channels, token; true while running. */
export async function initPush(): Promise<boolean> {
  const outcome = await startPush()
  return outcome === 'superseded' ? started : outcome === 'running'
}

/**
 * One start. A start that push was stopped (or started again) during changes
 * nothing once it notices: its failure branch would otherwise stop the newer
 * start's listeners; its own listeners went with the stop.
 */
async function startPush(): Promise<'running' | 'failed' | 'superseded'> {
  if (!isMobilePlatform()) return 'failed'
  if (started) return 'running'
  started = true
  if (!areNotificationsEnabled()) {
    started = false
    return 'failed'
  }
  const mine = ++generation
  const own: PushPluginListener[] = []
  listeners = own
  const superseded = () => mine !== generation
  // The stop took the listeners added before it; any added since are removed here.
  const give = async (): Promise<'superseded'> => {
    await removeListeners(own)
    return 'superseded'
  }
  const fail = async (): Promise<'failed' | 'superseded'> => {
    if (superseded()) return give()
    await removeListeners(own)
    started = false
    return 'failed'
  }
  const { push } = pushRuntime()
  try {
    await addListeners(push, own)
    if (superseded()) return give()
    let permission = (await push.checkPermissions()).receive
    if (permission !== 'granted') permission = (await push.requestPermissions()).receive
    if (superseded()) return give()
    if (permission !== 'granted') {
      console.warn('[push] permission not granted:', permission)
      return await fail()
    }
    if (isAndroid()) {
      try {
        for (const channel of PUSH_CHANNELS) await push.createChannel(channel)
      } catch (e) {
        console.warn('[push] channel setup failed', getErrorMessage(e))
      }
    }
    const token = await firstToken(push)
    if (superseded()) return give()
    await registerPushToken(token)
    return superseded() ? give() : 'running'
  } catch (e) {
    if (superseded()) return give()
    console.warn('[push] init failed', getErrorMessage(e))
    return await fail()
  }
}

/**
 * Asks the runtime to register and waits for the token it hands to the
 * "registration" listener (later tokens go straight to registerPushToken).
 */
async function firstToken(push: PushPlugin): Promise<string> {
  let timer: ReturnType<typeof setTimeout> | undefined
  let waiter: typeof tokenWaiter = null
  const token = new Promise<string>((resolve, reject) => {
    waiter = { resolve, reject }
    tokenWaiter = waiter
    timer = setTimeout(() => reject(new Error('no push token from the runtime')), PUSH_TOKEN_WAIT_MS)
  })
  // An error may come while register() still runs; it is taken below.
  token.catch(() => undefined)
  try {
    await push.register()
    return await token
  } finally {
    clearTimeout(timer)
    // A newer start may wait for the token by now.
    if (tokenWaiter === waiter) tokenWaiter = null
  }
}

/** Stops push: delivered notifications, listeners, and the token at the service. */
export async function disablePush(): Promise<void> {
  if (isMobilePlatform()) {
    try {
      await pushRuntime().push.removeAllDeliveredNotifications()
    } catch (e) {
      console.warn('[push] clearing notifications failed', getErrorMessage(e))
    }
  }
  generation++
  await removeListeners()
  started = false
  registeredToken = ''
  const stored = await getStoredValue(STORAGE_KEYS.pushToken)
  if (!stored) return
  await deleteDevice(stored).catch(() => undefined)
  await removeStoredValue(STORAGE_KEYS.pushToken)
}

/** Sets the sound, then re-registers the stored token with it; re-registrations run one after another. */
export async function changeNotificationSound(name: string): Promise<void> {
  await setNotificationSound(name)
  const step = soundChain.then(async () => {
    const token = await getStoredValue(STORAGE_KEYS.pushToken)
    if (!token) return
    try {
      await postDevice({ token, platform: pushRuntime().platform(), sound: getNotificationSoundFile() })
    } catch (e) {
      console.warn('[push] re-registering with the new sound failed', getErrorMessage(e))
    }
  })
  soundChain = step
  await step
}

export async function openSystemSoundSettings(): Promise<void> {
  if (!isAndroid()) return
  try {
    await pushRuntime().sound.openSettings()
  } catch (e) {
    console.warn('[push] opening notification sound settings failed', getErrorMessage(e))
  }
}

export async function getSystemNotificationSound(): Promise<string> {
  if (!isAndroid()) return ''
  try {
    return (await pushRuntime().sound.getCurrent()).title ?? ''
  } catch (e) {
    console.warn('[push] reading the notification sound failed', getErrorMessage(e))
    return ''
  }
}

// --- delivered notifications and taps --------------------------------------------------

/** The tag of a channel's delivered notifications; one notification may add "#" and more. */
export function getChannelNotificationTag(channelId: string): string {
  return `c:${channelId}`
}

export function isChannelNotificationTag(tag: string | undefined, channelId: string): boolean {
  const base = getChannelNotificationTag(channelId)
  return tag === base || (tag?.startsWith(`${base}#`) ?? false)
}

/** Removes a read conversation's notifications that the phone still shows. */
export async function clearChannelNotifications(channelId: string): Promise<void> {
  if (!channelId || !isMobilePlatform()) return
  try {
    const { push } = pushRuntime()
    const { notifications } = await push.getDeliveredNotifications()
    const mine = notifications.filter((n) => isChannelNotificationTag(n.tag, channelId))
    if (mine.length) await push.removeDeliveredNotifications({ notifications: mine })
  } catch (e) {
    console.warn('[push] clearing channel notifications failed', getErrorMessage(e))
  }
}

/** An id of the push data, or empty when it is missing or not an id the service gives. */
export function pushId(data: PushNotificationData, key: string): string {
  const value = data[key]
  return isRouteId(value) ? value : ''
}

/** Where a tapped notification leads. */
export function routeForPushData(data: PushNotificationData, canManageMembers: boolean): RouteLocationRaw {
  const type = typeof data.type === 'string' ? data.type : ''
  if (type === 'member_joined' || type === 'member_removed') {
    const user = pushId(data, 'user_id')
    return user && canManageMembers ? buildMemberSettingsPath(user) : buildChatPath()
  }
  if (type.startsWith('board_card_')) {
    const board = pushId(data, 'board_id')
    if (!board) return '/board'
    const card = type === 'board_card_deleted' ? '' : pushId(data, 'card_id')
    return card ? buildBoardCardRoute(board, card, pushId(data, 'comment_id') || undefined) : buildBoardPath(board)
  }
  return buildMessageRoute({
    channelId: pushId(data, 'channel_id') || undefined,
    messageId: pushId(data, 'message_id') || undefined,
    threadRootId: pushId(data, 'thread_root_id') || undefined,
  })
}
