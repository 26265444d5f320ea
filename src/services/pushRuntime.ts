// The mobile runtime's plugins behind push and the notification settings (only
// the calls made with them), and the platform they run on. Made on first use:
// outside the mobile shell the plugins are never called.
import { Capacitor, registerPlugin } from '@capacitor/core'
import { isNativePlatform } from '@/services/platform'

export type PushPermissionState = 'granted' | 'denied' | 'prompt' | 'prompt-with-rationale'

export interface PushNotificationData {
  [key: string]: unknown
}

export interface DeliveredNotification {
  id: string
  tag?: string
  title?: string
}

export interface PushChannel {
  id: string
  name: string
  description: string
  importance: 1 | 2 | 3 | 4 | 5
  visibility: -1 | 0 | 1
  vibration: boolean
  lights?: boolean
}

export interface PushPluginListener {
  remove(): Promise<void>
}

export interface PushPlugin {
  checkPermissions(): Promise<{ receive: PushPermissionState }>
  requestPermissions(): Promise<{ receive: PushPermissionState }>
  register(): Promise<void>
  createChannel(channel: PushChannel): Promise<void>
  getDeliveredNotifications(): Promise<{ notifications: DeliveredNotification[] }>
  removeDeliveredNotifications(options: { notifications: DeliveredNotification[] }): Promise<void>
  removeAllDeliveredNotifications(): Promise<void>
  addListener(event: 'registration', fn: (token: { value: string }) => void): Promise<PushPluginListener>
  addListener(event: 'registrationError', fn: (error: { error: string }) => void): Promise<PushPluginListener>
  addListener(event: 'pushNotificationReceived', fn: (n: { title?: string }) => void): Promise<PushPluginListener>
  addListener(
    event: 'pushNotificationActionPerformed',
    fn: (action: { notification: { data?: PushNotificationData } }) => void,
  ): Promise<PushPluginListener>
}

export interface NotificationSoundPlugin {
  openSettings(): Promise<void>
  getCurrent(): Promise<{ title: string }>
}

export interface SystemSettingsPlugin {
  open(options: { optionAndroid: string; optionIOS: string }): Promise<unknown>
}

export interface PushRuntime {
  push: PushPlugin
  sound: NotificationSoundPlugin
  settings: SystemSettingsPlugin
  platform: () => string
  native: () => boolean
}

let runtime: PushRuntime | null = null

export function pushRuntime(): PushRuntime {
  runtime ??= {
    push: registerPlugin<PushPlugin>('PushNotifications'),
    sound: registerPlugin<NotificationSoundPlugin>('NotificationSound'),
    settings: registerPlugin<SystemSettingsPlugin>('NativeSettings'),
    platform: () => Capacitor.getPlatform(),
    native: isNativePlatform,
  }
  return runtime
}
