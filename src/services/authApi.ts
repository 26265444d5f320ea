// The sign-in endpoints. The screen that drives them lives with the auth store.
import { Capacitor } from '@capacitor/core'
import { apiPost, apiRequest } from '@/services/api'
import { getPlatformKind } from '@/services/platform'
import type { SessionUser } from '@/types/session'
import { isObject } from '@/types/guards'

export type { SessionUser } from '@/types/session'

export type DevicePlatform = 'desktop' | 'web' | 'ios' | 'android'

export interface DeviceInfo {
  platform: DevicePlatform
  user_agent: string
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

/** The answer of a sign-in call; an empty one is a failure of the service, never a value. */
async function post<T>(path: string, body?: unknown): Promise<T> {
  const answer = await apiPost<T>(path, body)
  if (answer === null) throw new Error(`The service gave an empty answer to ${path}`)
  return answer
}

/** A sign-in answer must carry a token and the user, or there is no session to keep. */
async function postForSession(path: string, body: unknown): Promise<LoginResult> {
  const answer: unknown = await post(path, body)
  if (!isObject(answer) || typeof answer.token !== 'string' || answer.token === '' || !isObject(answer.user)) {
    throw new Error(`The service's answer to ${path} holds no session`)
  }
  return answer as unknown as LoginResult
}

/** Asks for a one-time code; an empty answer means no debug code. */
export async function requestLoginOtp(phone: string): Promise<OtpRequestResult> {
  return (await apiPost<OtpRequestResult>('/auth/otp', { phone })) ?? {}
}

export function startLogin(phone: string): Promise<LoginStart> {
  return post('/auth/start', { phone })
}

export function verifyLoginOtp(phone: string, otp: string): Promise<LoginResult> {
  return postForSession('/auth/verify', { phone, otp, device: getDeviceInfo() })
}

export function verifyLoginTotp(userId: string, code: string): Promise<LoginResult> {
  return postForSession('/auth/verify_totp', { user_id: userId, code, device: getDeviceInfo() })
}

/**
 * Ends the session at the service. The sign-out hands in the token it took
 * before its purge forgot the stored one; without it the stored token is used.
 */
export async function requestLogout(token?: string): Promise<void> {
  await apiRequest('/auth/logout', { method: 'POST' }, token)
}
