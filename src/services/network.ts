// Whether the device is online, and over what kind of link.
import { Network, type ConnectionStatus as NativeNetworkStatus } from '@capacitor/network'
import { isNativePlatform } from '@/services/platform'
import { addListener, callEach } from '@/utils/listeners'

export type ConnectionType = 'wifi' | 'cellular' | 'none' | 'unknown'
type NetworkListener = (connected: boolean) => void

let online = true
let connectionType: ConnectionType = 'unknown'
let initialised = false
let windowHooked = false
const listeners: NetworkListener[] = []

function update(connected: boolean, type: ConnectionType): void {
  online = connected
  connectionType = type
  callEach(listeners, connected, (e) => console.error('[network] listener error', e))
}

function toConnectionType(t: string): ConnectionType {
  return t === 'wifi' || t === 'cellular' || t === 'none' ? t : 'unknown'
}

/** Boot step. */
export async function initNetworkStatus(): Promise<void> {
  if (initialised) return
  initialised = true
  if (isNativePlatform()) {
    const apply = (s: NativeNetworkStatus) => update(s.connected, toConnectionType(s.connectionType))
    try {
      const s = await Network.getStatus()
      online = s.connected
      connectionType = toConnectionType(s.connectionType)
      await Network.addListener('networkStatusChange', apply)
    } catch (e) {
      console.error('[network] status unavailable', e)
    }
    return
  }
  online = typeof navigator === 'undefined' || typeof navigator.onLine !== 'boolean' ? true : navigator.onLine
  connectionType = online ? 'wifi' : 'none'
  if (windowHooked) return
  windowHooked = true
  window.addEventListener('online', () => update(true, 'wifi'))
  window.addEventListener('offline', () => update(false, 'none'))
}

export function isOnline(): boolean {
  return online
}

export function getConnectionType(): ConnectionType {
  return connectionType
}

export function onNetworkChange(listener: NetworkListener): () => void {
  return addListener(listeners, listener)
}

/** Test hook: back to the state before initialisation. @internal */
export function resetNetworkStatus(): void {
  initialised = false
  online = true
  connectionType = 'unknown'
  listeners.length = 0
}
