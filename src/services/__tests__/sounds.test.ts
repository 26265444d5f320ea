import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { Capacitor } from '@capacitor/core'
import {
  NOTIFICATION_SOUNDS,
  getNotificationSoundFile,
  loadNotificationSound,
  playIncomingMessageSound,
  playOutgoingMessageSound,
  previewNotificationSound,
  resetSounds,
  setNotificationSound,
  startRingtone,
  stopRingtone,
  useNotificationSound,
} from '../sounds'
import { webPage } from './helpers'

const chatSound = vi.hoisted(() => ({ play: vi.fn(async (_options: { sound: string }) => {}) }))
vi.mock('@capacitor/core', async (original) => ({
  ...(await original<typeof import('@capacitor/core')>()),
  registerPlugin: vi.fn(() => chatSound),
}))

const played: { src: string; loop: boolean }[] = []
beforeEach(() => {
  webPage()
  resetSounds()
  played.length = 0
  chatSound.play.mockClear()
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
    played.push({ src: this.src, loop: this.loop })
    return Promise.reject(new Error('autoplay refused'))
  })
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {})
})
afterEach(() => vi.useRealTimers())

describe('notification sound choice', () => {
  it('offers sixteen sounds, each but the default with its own file', () => {
    expect(NOTIFICATION_SOUNDS.map((s) => s.key)).toEqual([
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
    ])
    expect(NOTIFICATION_SOUNDS[0].file).toBeUndefined()
    expect(NOTIFICATION_SOUNDS[7].file).toBe('vibe.wav')
  })

  it.each([
    ['marimba', 'marimba', 'marimba.wav'],
    ['no-such-sound', 'default', undefined],
    [null, 'default', undefined],
  ])('stored %j loads as %j', async (stored, key, file) => {
    if (stored) localStorage.setItem('notification_sound', stored)
    expect(await loadNotificationSound()).toBe(key)
    expect(useNotificationSound().value).toBe(key)
    expect(getNotificationSoundFile()).toBe(file)
  })

  it('stores a known choice and ignores an unknown one', async () => {
    await setNotificationSound('harp')
    await setNotificationSound('__proto__')
    expect(useNotificationSound().value).toBe('harp')
    expect(localStorage.getItem('notification_sound')).toBe('harp')
  })
})

describe('playback', () => {
  it('previews on one shared element; the default plays nothing; errors are swallowed', () => {
    previewNotificationSound('chime')
    previewNotificationSound('default')
    previewNotificationSound('bloop')
    expect(played.map((p) => [new URL(p.src).pathname, p.loop])).toEqual([
      ['/sounds/chime.wav', false],
      ['/sounds/bloop.wav', false],
    ])
  })

  it('rings in a loop until stopped, one ring at a time', () => {
    const pause = vi.mocked(HTMLMediaElement.prototype.pause)
    startRingtone('incoming')
    startRingtone('outgoing')
    expect(played.map((p) => [new URL(p.src).pathname, p.loop])).toEqual([
      ['/sounds/incoming.wav', true],
      ['/sounds/outgoing.wav', true],
    ])
    expect(pause).toHaveBeenCalledTimes(1)
    stopRingtone()
    expect(pause).toHaveBeenCalledTimes(2)
  })

  it('chat sounds play only in the mobile runtime, at most once a second per sound', () => {
    vi.useFakeTimers()
    playIncomingMessageSound()
    expect(chatSound.play).not.toHaveBeenCalled()

    vi.spyOn(Capacitor, 'isNativePlatform').mockReturnValue(true)
    playIncomingMessageSound()
    vi.advanceTimersByTime(300)
    playIncomingMessageSound()
    playOutgoingMessageSound()
    vi.advanceTimersByTime(700)
    playIncomingMessageSound()
    expect(chatSound.play.mock.calls.map(([o]) => o)).toEqual([
      { sound: 'incoming' },
      { sound: 'outgoing' },
      { sound: 'incoming' },
    ])
  })
})
