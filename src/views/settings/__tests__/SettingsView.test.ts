import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { setWideLayout } from '@/components/ui/__tests__/kit'
import { createAppI18n } from '@/locales'
import { persistLocaleChanges, resetDisplayPreferences } from '@/services/displayPreferences'
import { STORAGE_KEYS, getStoredValue } from '@/services/storage'
import { useChannelsStore } from '@/stores/channels'
import { useSnackbarStore } from '@/stores/snackbar'
import { useWorkspacesStore } from '@/stores/workspaces'
import { TEAM, channel, setUpStores, tearDownStores, type FakeService } from '@/stores/__tests__/fixtures'
import type { TeamRole } from '@/types/team'
import SettingsView from '../SettingsView.vue'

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

async function mountSettings({ role = 'owner', wide = true }: { role?: TeamRole; wide?: boolean } = {}) {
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
  const wrapper = mount(SettingsView, {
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
