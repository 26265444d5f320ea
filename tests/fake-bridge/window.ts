// Window, image and secret-store commands of the fake bridge.
import type { FakeBridge } from './index'

/** Event the shell emits when the main window's focus changes (payload: boolean). */
export const WINDOW_FOCUS_EVENT = 'window-focus-changed'

export interface WindowFake {
  focused: boolean
  focusRequests: number
  /** Image id of the overlay icon, null when none. */
  overlay: number | null
  /** Badge count, null when none. */
  badge: number | null
  readonly images: Map<number, { rgba: number[]; width: number; height: number }>
  /** Changes the focus and emits the focus event, as the shell does. */
  setFocused(focused: boolean): void
}

export function installWindowCommands(bridge: FakeBridge, init: { focused?: boolean } = {}): WindowFake {
  let nextImage = 1
  const fake: WindowFake = {
    focused: init.focused ?? true,
    focusRequests: 0,
    overlay: null,
    badge: null,
    images: new Map(),
    setFocused(focused) {
      fake.focused = focused
      bridge.emit(WINDOW_FOCUS_EVENT, focused)
    },
  }
  bridge
    .handle('plugin:window|is_focused', () => fake.focused)
    .handle('plugin:window|set_focus', () => {
      fake.focusRequests += 1
      fake.setFocused(true)
      return null
    })
    .handle('plugin:window|set_overlay_icon', (args) => {
      fake.overlay = (args as { value: number | null }).value ?? null
      return null
    })
    .handle('plugin:window|set_badge_count', (args) => {
      fake.badge = (args as { value: number | null }).value ?? null
      return null
    })
    .handle('plugin:image|new', (args) => {
      const { rgba, width, height } = args as { rgba: number[]; width: number; height: number }
      if (rgba.length !== width * height * 4) throw 'image size does not match its pixels'
      const id = nextImage++
      fake.images.set(id, { rgba, width, height })
      return id
    })
  return fake
}

export interface SecretStoreFake {
  readonly values: Map<string, string>
  /** When set, every secret command rejects with this text (no secret service). */
  error: string | null
  /** When set, every secret command waits (an unlock prompt nobody answers) until unlock(). */
  locked: boolean
  unlock: () => void
}

export function installSecretCommands(bridge: FakeBridge): SecretStoreFake {
  let held: (() => void)[] = []
  const fake: SecretStoreFake = {
    values: new Map(),
    error: null,
    locked: false,
    unlock() {
      fake.locked = false
      const waiting = held
      held = []
      for (const go of waiting) go()
    },
  }
  // A locked keyring answers once its unlock prompt is answered: each command waits for that, in order.
  const guard = async () => {
    if (fake.locked) await new Promise<void>((resolve) => held.push(resolve))
    if (fake.error !== null) throw fake.error
  }
  bridge
    .handle('plugin:secrets|get', async (args) => {
      await guard()
      return fake.values.get((args as { key: string }).key) ?? null
    })
    .handle('plugin:secrets|set', async (args) => {
      await guard()
      const { key, value } = args as { key: string; value: string }
      fake.values.set(key, value)
      return null
    })
    .handle('plugin:secrets|delete', async (args) => {
      await guard()
      fake.values.delete((args as { key: string }).key)
      return null
    })
  return fake
}
