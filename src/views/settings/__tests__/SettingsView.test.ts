import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, type Component } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import MessageList from '@/components/message/MessageList.vue'
import { setWideLayout } from '@/components/ui/__tests__/kit'
import { createAppI18n } from '@/locales'
import { persistLocaleChanges, resetDisplayPreferences } from '@/services/displayPreferences'
import { resetLifecycle } from '@/services/lifecycle'
import { resetPlatformDetection } from '@/services/platform'
import type { NotificationSoundPlugin, PushPlugin } from '@/services/pushRuntime'
import { setPhone } from '@/services/__tests__/pushRuntimeFake'
import { resetSounds } from '@/services/sounds'
import { STORAGE_KEYS, getStoredValue, setStoredValue } from '@/services/storage'
import { useChannelsStore } from '@/stores/channels'
import { useSnackbarStore } from '@/stores/snackbar'
import { useWorkspacesStore } from '@/stores/workspaces'
import { TEAM, channel, setUpStores, tearDownStores, type FakeService } from '@/stores/__tests__/fixtures'
import type { TeamRole } from '@/types/team'
import { installFakeBridge } from '../../../../tests/fake-bridge'
import SettingsView from '../SettingsView.vue'

vi.mock('@/services/pushRuntime', () => import('@/services/__tests__/pushRuntimeFake'))

let service: FakeService
let stopPersisting: (() => void) | null = null

beforeEach(() => {
  service = setUpStores()
  resetDisplayPreferences()
})
afterEach(() => {
  stopPersisting?.()
  document.body.innerHTML = ''
  tearDownStores()
})

async function mountSettings({
  role = 'owner',
  wide = true,
  page = SettingsView,
}: { role?: TeamRole; wide?: boolean; page?: Component } = {}) {
  setWideLayout(wide)
  useWorkspacesStore().setCurrentRole(role)
  const channels = useChannelsStore()
  channels.channels = [channel('c1', { name: 'general' }), channel('c2', { name: 'design' })]
  channels.ready = true
  channels.activeChannelId = 'c2'
  const i18n = createAppI18n('en')
  stopPersisting = persistLocaleChanges(i18n)
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/:any(.*)*', component: SettingsView }],
  })
  const wrapper = mount(page, {
    attachTo: document.body,
    global: { plugins: [i18n, router, getActivePinia()!] },
  })
  await flushPromises()
  return { wrapper, i18n }
}

const switchNamed = (name: string) =>
  document.querySelector<HTMLInputElement>(`input[role="switch"][aria-label="${name}"]`)
const buttonWithText = (text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.includes(text)) ?? null

describe('SettingsView', () => {
  it.each([
    ['wide', true, true],
    ['narrow', false, null],
  ])('in the %s layout the never-set alignment switch is %s', async (_name, wide, checked) => {
    await mountSettings({ wide })
    const toggle = switchNamed('All messages on the left')
    expect(toggle ? toggle.checked : null).toBe(checked)
  })

  it('the alignment switch moves own messages of an open conversation at once, and is stored', async () => {
    // The conversation stays mounted beside the settings, as the desktop layout keeps it alive.
    for (const [name, value] of Object.entries({ clientHeight: 400, clientWidth: 600, scrollHeight: 400 }))
      vi.spyOn(HTMLElement.prototype, name as 'clientHeight', 'get').mockReturnValue(value)
    const mine = { id: 'm1', channel_id: 'c2', seq: 1, sender_id: 'me', sender_name: 'Me', content: 'hi' }
    const page = defineComponent(() => () => [
      h(SettingsView),
      h(MessageList, { messages: [{ ...mine, created_at: '2026-03-07T10:00:00Z' }], userId: 'me', settled: true }),
    ])
    await mountSettings({ page })
    const side = () => document.querySelector('[data-message-id="m1"]')?.closest('.row')?.classList
    // Never chosen: the wide layout puts every message on the left.
    expect(side()?.contains('left')).toBe(true)

    switchNamed('All messages on the left')!.click()
    await nextTick()
    expect(switchNamed('All messages on the left')!.checked).toBe(false)
    expect(side()?.contains('right')).toBe(true)
    expect(await getStoredValue(STORAGE_KEYS.messageAlignment)).toBe('bubbles')

    switchNamed('All messages on the left')!.click()
    await nextTick()
    expect(side()?.contains('left')).toBe(true)
    expect(await getStoredValue(STORAGE_KEYS.messageAlignment)).toBe('left')
    vi.restoreAllMocks()
  })

  it.each([
    ['owner', true],
    ['admin', false],
    ['member', false],
  ] as const)('the clear-history row for a team %s is shown: %s', async (role, shown) => {
    await mountSettings({ role })
    expect(buttonWithText('Clear chat history') !== null).toBe(shown)
  })

  it('names the conversation it clears, clears it and says so', async () => {
    service.on('DELETE', `/teams/${TEAM}/channels/c2/messages`, () => new Response(null, { status: 204 }))
    await mountSettings()
    buttonWithText('Clear chat history')!.click()
    await flushPromises()
    const dialog = document.querySelector('[role="alertdialog"]')!
    expect(dialog.textContent).toContain('design')
    ;[...dialog.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Clear')!.click()
    await flushPromises()
    expect(service.writes()).toEqual([`DELETE /teams/${TEAM}/channels/c2/messages`])
    expect(useSnackbarStore().message).toBe('Chat history cleared')
  })

  it('switches every text to Khmer at once, stores it for the next start, and the translation language follows', async () => {
    const { i18n } = await mountSettings()
    buttonWithText('App language')!.click()
    await flushPromises()
    document.querySelector<HTMLButtonElement>('[data-testid="language-km"]')!.click()
    await flushPromises()
    expect(i18n.global.locale.value).toBe('km')
    expect(document.querySelector('h1')?.textContent).toBe(i18n.global.t('settings.title'))
    expect(await getStoredValue(STORAGE_KEYS.locale)).toBe('km')
    expect(createAppI18n(await getStoredValue(STORAGE_KEYS.locale)).global.locale.value).toBe('km')
    const translation = buttonWithText(i18n.global.t('settings.preferredLanguage'))
    expect(translation?.textContent).toContain('ខ្មែរ')
  })
})

describe('the notification sound on each platform', () => {
  let uninstallBridge: (() => void) | null = null
  afterEach(() => {
    setPhone(null)
    uninstallBridge?.()
    uninstallBridge = null
    resetPlatformDetection()
    resetLifecycle()
    resetSounds()
    Reflect.deleteProperty(document, 'hidden')
  })

  /** The mobile runtime of a phone; the system's sound titles are read in turn. */
  function phone(platform: 'android' | 'ios', titles: string[] = []) {
    const sound = {
      openSettings: vi.fn(async () => {}),
      getCurrent: vi.fn(async () => ({ title: titles.shift() ?? '' })),
    } satisfies NotificationSoundPlugin
    setPhone({
      push: {} as PushPlugin,
      sound,
      settings: { open: async () => {} },
      platform: () => platform,
      native: () => true,
    })
    return sound
  }

  const soundRow = () => document.querySelector<HTMLElement>('[data-testid="settings-notification-sound"]')
  const sectionTitles = () => [...document.querySelectorAll('h2')].map((h) => h.textContent?.trim())

  it.each([
    ['Android', () => phone('android'), "Change it in your phone's notification settings"],
    ['iOS', () => phone('ios'), 'Played when a message arrives while Orvendal is closed'],
    ['the desktop shell', () => void (uninstallBridge = installFakeBridge().uninstall), null],
    ['the web', () => undefined, null],
  ])('on %s the sound row says: %s', async (_, platform, hint) => {
    platform()
    await mountSettings()
    expect(soundRow()?.textContent?.includes(hint ?? '') ?? null).toBe(hint === null ? null : true)
    expect(sectionTitles().includes('Notifications')).toBe(hint !== null)
  })

  it('on the desktop shell the storage section and the update check are there', async () => {
    uninstallBridge = installFakeBridge().uninstall
    await mountSettings()
    expect(sectionTitles()).toContain('Storage')
    expect(document.querySelector('[data-testid="settings-check-updates"]')).not.toBeNull()
  })

  it("on Android shows the system's sound, opens the system's settings, and reads it again on coming back", async () => {
    const sound = phone('android', ['', 'Marimba'])
    const { wrapper } = await mountSettings()
    expect(soundRow()?.textContent).toContain('Default')
    soundRow()!.click()
    expect(sound.openSettings).toHaveBeenCalledTimes(1)

    const setHidden = (hidden: boolean) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden })
      document.dispatchEvent(new Event('visibilitychange'))
    }
    setHidden(true)
    setHidden(false)
    await flushPromises()
    expect(soundRow()?.textContent).toContain('Marimba')

    wrapper.unmount()
    setHidden(true)
    setHidden(false)
    expect(sound.getCurrent).toHaveBeenCalledTimes(2)
  })

  it('on iOS a chosen sound is stored and the device registered again with it', async () => {
    phone('ios')
    service.on('POST', '/devices', () => ({}))
    await setStoredValue(STORAGE_KEYS.pushToken, 'tok-1')
    await mountSettings()
    soundRow()!.click()
    await flushPromises()
    document.querySelector<HTMLButtonElement>('[data-testid="sound-marimba"]')!.click()
    await flushPromises()
    expect(service.calls.filter((c) => c.path === '/devices')).toEqual([
      { method: 'POST', path: '/devices', body: { token: 'tok-1', platform: 'ios', sound: 'marimba.wav' } },
    ])
    expect(await getStoredValue(STORAGE_KEYS.notificationSound)).toBe('marimba')
    expect(soundRow()?.textContent).toContain('Marimba')
  })
})
