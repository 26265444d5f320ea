// The app's sounds: the chosen notification sound (a preference, previewed in the
// settings), the call rings, and the short chat sounds of the mobile runtime.
// Every file is served by the page under /sounds/; playback failures (no audio
// device, autoplay rules) are never the user's problem, so they are ignored.
import { registerPlugin } from '@capacitor/core'
import { readonly, ref, type Ref } from 'vue'
import { isNativePlatform } from './platform'
import { STORAGE_KEYS, getStoredValue, setStoredValue } from './storage'

export interface NotificationSound {
  key: string
  /** None for "default": the system's own sound. */
  file?: string
}

const SOUND_KEYS = [
  'default',
  'chime',
  'marimba',
  'ping',
  'pluck',
  'harp',
  'chord',
  'vibe',
  'soft',
  'calm',
  'bloop',
  'sparkle',
  'tap',
  'beep',
  'synth',
  'alert',
] as const

export type NotificationSoundKey = (typeof SOUND_KEYS)[number]

export const NOTIFICATION_SOUNDS: readonly NotificationSound[] = SOUND_KEYS.map((key) =>
  key === 'default' ? { key } : { key, file: `${key}.wav` },
)

export const CHAT_SOUND_THROTTLE_MS = 1000

const DEFAULT_SOUND: NotificationSoundKey = 'default'

function isSoundKey(value: unknown): value is NotificationSoundKey {
  return NOTIFICATION_SOUNDS.some((s) => s.key === value)
}

const chosen = ref<NotificationSoundKey>(DEFAULT_SOUND)

export async function loadNotificationSound(): Promise<NotificationSoundKey> {
  const stored = await getStoredValue(STORAGE_KEYS.notificationSound)
  chosen.value = isSoundKey(stored) ? stored : DEFAULT_SOUND
  return chosen.value
}

export function useNotificationSound(): Readonly<Ref<NotificationSoundKey>> {
  return readonly(chosen)
}

export async function setNotificationSound(key: string): Promise<void> {
  if (!isSoundKey(key)) return
  chosen.value = key
  await setStoredValue(STORAGE_KEYS.notificationSound, key)
}

function fileOf(key: string): string | undefined {
  return NOTIFICATION_SOUNDS.find((s) => s.key === key)?.file
}

export function getNotificationSoundFile(): string | undefined {
  return fileOf(chosen.value)
}

export function getSoundUrl(file: string): string {
  return `/sounds/${file}`
}

function play(audio: HTMLAudioElement): void {
  try {
    audio.play()?.catch(() => {})
  } catch {
    // No audio here: stay silent.
  }
}

// --- preview (one element, reused between previews) -----------------------------------

let previewAudio: HTMLAudioElement | null = null

export function stopSoundPreview(): void {
  if (!previewAudio) return
  previewAudio.pause()
  previewAudio.currentTime = 0
}

export function previewNotificationSound(key: string): void {
  stopSoundPreview()
  const file = fileOf(key)
  if (!file) return
  previewAudio ??= new Audio()
  previewAudio.loop = false
  previewAudio.src = getSoundUrl(file)
  play(previewAudio)
}

// --- call rings -------------------------------------------------------------------------

let ringAudio: HTMLAudioElement | null = null

export function stopRingtone(): void {
  ringAudio?.pause()
  ringAudio = null
}

/** Rings in a loop until stopped: "incoming" for a call to the user, "outgoing" while calling. */
export function startRingtone(name: 'incoming' | 'outgoing'): void {
  stopRingtone()
  try {
    ringAudio = new Audio(getSoundUrl(`${name}.wav`))
  } catch {
    return
  }
  ringAudio.loop = true
  play(ringAudio)
}

// --- chat sounds (mobile runtime) ---------------------------------------------------------

interface ChatSoundPlugin {
  play(options: { sound: string }): Promise<void>
}

let chatSoundPlugin: ChatSoundPlugin | null = null
const lastPlayed = new Map<string, number>()

export function playChatSound(sound: string): void {
  if (!isNativePlatform()) return
  const now = Date.now()
  const last = lastPlayed.get(sound)
  if (last !== undefined && now - last < CHAT_SOUND_THROTTLE_MS) return
  lastPlayed.set(sound, now)
  try {
    chatSoundPlugin ??= registerPlugin<ChatSoundPlugin>('ChatSound')
    chatSoundPlugin.play({ sound }).catch(() => {})
  } catch {
    // Without the plugin the message still arrives, just silently.
  }
}

/** A message from someone else arrived in the open conversation. */
export function playIncomingMessageSound(): void {
  playChatSound('incoming')
}

/** The service confirmed the user's own message. */
export function playOutgoingMessageSound(): void {
  playChatSound('outgoing')
}

/** Test hook: the page's start state. @internal */
export function resetSounds(): void {
  chosen.value = DEFAULT_SOUND
  stopSoundPreview()
  previewAudio = null
  stopRingtone()
  chatSoundPlugin = null
  lastPlayed.clear()
}
