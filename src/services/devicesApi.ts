// The mobile device's push registration with the service.
import { apiDelete, apiPost } from '@/services/api'

export interface PushDeviceRegistration {
  token: string
  platform: string
  /** The chosen notification sound's file, when one is chosen. */
  sound?: string
}

export async function postDevice(registration: PushDeviceRegistration): Promise<void> {
  await apiPost('/devices', registration)
}

export async function deleteDevice(token: string): Promise<void> {
  await apiDelete('/devices', { token })
}
