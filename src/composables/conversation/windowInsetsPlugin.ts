// The app's own Android plugin that reports whether the app lays itself out
// under the system bars. Loaded only on Android, at start-up.
import { registerPlugin } from '@capacitor/core'

export interface WindowInsetsPlugin {
  getState(): Promise<{ managed?: boolean }>
}

export const WindowInsets = registerPlugin<WindowInsetsPlugin>('WindowInsets')
