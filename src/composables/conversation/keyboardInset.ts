// The on-screen keyboard in the mobile runtime: on iOS, and on Android when the
// app draws under the system bars itself, the keyboard overlays the page and
// the page learns its height through "--keyboard-inset". Two boot steps, run
// before the application mounts.
import { Capacitor, registerPlugin, type PluginListenerHandle } from '@capacitor/core'

export interface KeyboardInfo {
  keyboardHeight: number
}
export interface KeyboardEvents {
  addListener(event: 'keyboardWillShow', fn: (info: KeyboardInfo) => void): Promise<PluginListenerHandle>
  addListener(event: 'keyboardWillHide', fn: () => void): Promise<PluginListenerHandle>
}
export const Keyboard = registerPlugin<KeyboardEvents>('Keyboard')

let insetsManaged = false
let insetInstalled = false

/** Whether the app manages the window insets itself (Android), so the keyboard overlays the page. */
export function isKeyboardInsetManaged(): boolean {
  const platform = Capacitor.getPlatform()
  return platform === 'ios' || (platform === 'android' && insetsManaged)
}

export async function initWindowInsets(): Promise<void> {
  if (Capacitor.getPlatform() !== 'android') return
  try {
    const { WindowInsets } = await import('./windowInsetsPlugin')
    insetsManaged = (await WindowInsets.getState()).managed === true
  } catch {
    insetsManaged = false
  }
}

export function installKeyboardInset(doc: Document = document): void {
  if (insetInstalled || !isKeyboardInsetManaged()) return
  insetInstalled = true
  const meta = doc.querySelector<HTMLMetaElement>('meta[name="viewport"]')
  if (meta && !meta.content.includes('interactive-widget'))
    meta.content = `${meta.content}, interactive-widget=overlays-content`
  const root = doc.documentElement
  void Keyboard.addListener('keyboardWillShow', (info) =>
    root.style.setProperty('--keyboard-inset', `${Math.max(0, info.keyboardHeight)}px`),
  )
  void Keyboard.addListener('keyboardWillHide', () => root.style.setProperty('--keyboard-inset', '0px'))
}

/** Tests start from a fresh boot. @internal */
export function resetKeyboardInset(): void {
  insetsManaged = false
  insetInstalled = false
}
