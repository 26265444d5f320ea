// The sign-in endpoints. The screen that drives them lives with the auth store.
import { Capacitor } from '@capacitor/core'
import { apiPost } from './api'
import { getPlatformKind } from './platform'

export type DevicePlatform = 'desktop' | 'web' | 'ios' | 'android'

export interface DeviceInfo {
  platform: DevicePlatform
  user_agent: string
}

export interface SessionUser {
  id: string
  display_name: string
  avatar_url: string | null
  phone: string
  role: string
  is_active: boolean
  team_id: string | null
}

export interface OtpRequestResult {
  debug_code?: string
}

export interface LoginStart {
  user_id: string
  provisioning_url?: string
  backup_codes?: string[]
  setup_complete?: boolean
}

export interface LoginResult {
  token: string
  refresh_token: string
  user: SessionUser
}

export function getDevicePlatform(): DevicePlatform {
  const kind = getPlatformKind()
  if (kind !== 'native') return kind
  return Capacitor.getPlatform() === 'ios' ? 'ios' : 'android'
}

export function getDeviceInfo(): DeviceInfo {
  return {
    platform: getDevicePlatform(),
    user_agent: typeof navigator === 'undefined' ? '' : navigator.userAgent,
  }
}

async function post<T>(path: string, body?: unknown): Promise<T> {
  return (await apiPost<T>(path, body)) as T
}

export function requestLoginOtp(phone: string): Promise<OtpRequestResult> {
  return post('/auth/otp', { phone })
}

export function startLogin(phone: string): Promise<LoginStart> {
  return post('/auth/start', { phone })
}

export function verifyLoginOtp(phone: string, otp: string): Promise<LoginResult> {
  return post('/auth/verify', { phone, otp, device: getDeviceInfo() })
}

export function verifyLoginTotp(userId: string, code: string): Promise<LoginResult> {
  return post('/auth/verify_totp', { user_id: userId, code, device: getDeviceInfo() })
}

export async function requestLogout(): Promise<void> {
  await apiPost('/auth/logout')
}
