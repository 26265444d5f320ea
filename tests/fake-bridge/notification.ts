// Notification commands of the fake bridge: the shell's own `notify_message`,
// the notification plugin and the opener. Everything shown or opened is recorded.
import type { FakeBridge } from './index'

export interface ShownNotification {
  title: string
  body: string
}

export interface NotificationFake {
  /** What the permission test answers. */
  permission: boolean
  /** What a permission request answers (and then sets `permission` to). */
  requestAnswer: 'granted' | 'denied' | 'default'
  /** When set, `notify_message` rejects with this text. */
  notifyMessageError: string | null
  readonly notifyMessages: (ShownNotification & { target: unknown })[]
  readonly plain: ShownNotification[]
  readonly openedUrls: string[]
}

export function installNotificationCommands(
  bridge: FakeBridge,
  init: Partial<Pick<NotificationFake, 'permission' | 'requestAnswer' | 'notifyMessageError'>> = {},
): NotificationFake {
  const fake: NotificationFake = {
    permission: true,
    requestAnswer: 'granted',
    notifyMessageError: null,
    notifyMessages: [],
    plain: [],
    openedUrls: [],
    ...init,
  }
  bridge
    .handle('notify_message', (args) => {
      if (fake.notifyMessageError !== null) throw fake.notifyMessageError
      const { title, body, target } = args as { title: string; body: string; target: unknown }
      fake.notifyMessages.push({ title, body, target })
      return null
    })
    .handle('plugin:notification|is_permission_granted', () => fake.permission)
    .handle('plugin:notification|request_permission', () => {
      fake.permission = fake.requestAnswer === 'granted'
      return fake.requestAnswer
    })
    .handle('plugin:notification|notify', (args) => {
      const { options } = args as { options: ShownNotification }
      fake.plain.push({ title: options.title, body: options.body })
      return null
    })
    .handle('plugin:opener|open_url', (args) => {
      fake.openedUrls.push((args as { url: string }).url)
      return null
    })
  return fake
}
