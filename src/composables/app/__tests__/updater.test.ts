// The update check, its slot and its prompt: desktop through the fake bridge's
// updater and process commands, Android through a faked App plugin and manifest.
import { enableAutoUnmount, flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createI18n } from 'vue-i18n'
import { defineComponent, h } from 'vue'
import { installFakeBridge, type FakeBridge } from '../../../../tests/fake-bridge'
import { mountKit } from '@/components/ui/__tests__/kit'
import { MESSAGES_EN } from '@/locales/tables'
import { resetPlatformDetection } from '@/services/platform'
// Loaded ahead, so the page modules the check imports on demand are there at once.
import '@/services/shellProcess'
import '@/services/shellUpdater'
import { UPDATE_CHECK_INTERVAL_MS, checkAndroidUpdate } from '@/services/updater'
import { useSnackbarStore } from '@/stores/snackbar'
import { useUpdaterStore } from '@/stores/updater'
import UpdatePrompt from '@/components/layout/UpdatePrompt.vue'
import { useManualUpdateCheck, useUpdateChecks } from '../updateChecks'

const appInfo = vi.hoisted(() => ({ id: 'com.orvendal.app', version: '2.0.0', build: '41' }))
vi.mock('@capacitor/app', () => ({ App: { getInfo: async () => appInfo } }))

enableAutoUnmount(afterEach)

let bridge: FakeBridge
let uninstall: () => void
let checks: number
let answer: () => unknown

beforeEach(() => {
  ;({ bridge, uninstall } = installFakeBridge())
  resetPlatformDetection()
  checks = 0
  answer = () => ({ rid: 7, currentVersion: '1.0.6', version: '1.0.7', date: null, body: 'Fixes', rawJson: {} })
  bridge.handle('plugin:updater|check', () => {
    checks += 1
    return answer()
  })
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  uninstall()
  resetPlatformDetection()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

const i18n = () => createI18n({ legacy: false, locale: 'en', messages: { en: MESSAGES_EN } })

// The root component's part: periodic checks and the prompt, plus a settings-like
// button for the manual check.
function mountRoot() {
  const Root = defineComponent(() => {
    useUpdateChecks()
    const manual = useManualUpdateCheck()
    return () => [h('button', { class: 'manual', onClick: () => manual.check() }, 'check'), h(UpdatePrompt)]
  })
  return mountKit(Root, {}, i18n())
}

const dialog = () => document.querySelector<HTMLElement>('[role="alertdialog"], [role="dialog"]')
const button = (text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === text)

describe('desktop update checks', () => {
  it('checks at start and every six hours; "Later" hides the prompt until the next check', async () => {
    vi.useFakeTimers()
    mountRoot()
    await flushPromises()
    expect(checks).toBe(1)
    expect(dialog()?.textContent).toContain('Orvendal 1.0.7 is available')
    expect(dialog()?.textContent).toContain('Orvendal will close briefly to install the update, then open again.')
    button('Later')!.click()
    await flushPromises()
    expect(useUpdaterStore().availableUpdate).toBeNull()
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS - 1)
    expect(checks).toBe(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(checks).toBe(2)
    expect(useUpdaterStore().availableUpdate?.version).toBe('1.0.7')
  })

  it('installs with the check result id, then restarts', async () => {
    const order: string[] = []
    bridge.handle('plugin:updater|download_and_install', (args) => {
      const { rid, onEvent } = args as { rid: number; onEvent: { __channel: number } }
      order.push(`install ${rid}`)
      bridge.call(onEvent.__channel, { event: 'Started', data: { contentLength: 3 } })
      bridge.call(onEvent.__channel, { event: 'Finished' })
      return null
    })
    bridge.handle('plugin:process|restart', () => order.push('restart') && null)
    mountRoot()
    await flushPromises()
    button('Restart to update')!.click()
    await flushPromises()
    expect(order).toEqual(['install 7', 'restart'])
    expect(useUpdaterStore().availableUpdate).toBeNull()
  })

  it.each([
    ['the signature does not verify', "The update couldn't be installed"],
    [
      Object.assign(new Error('blocked'), { code: 'INSTALL_SOURCE_DENIED' }),
      'Allow Orvendal to install apps in Settings, then try again',
    ],
  ])('a failed install (%s) says so and empties the slot', async (failure, says) => {
    bridge.handle('plugin:updater|download_and_install', () => {
      throw failure
    })
    mountRoot()
    await flushPromises()
    // The error code travels only on the mobile path; the desktop's is a text.
    if (typeof failure !== 'string')
      useUpdaterStore().availableUpdate = { version: '9', install: () => Promise.reject(failure) }
    button('Restart to update')!.click()
    await flushPromises()
    expect(useSnackbarStore().message).toBe(says)
    expect(useUpdaterStore().availableUpdate).toBeNull()
    expect(bridge.callsOf('plugin:process|restart')).toHaveLength(0)
  })

  it('a manifest that cannot be read: the periodic check stays silent, the manual one says so', async () => {
    answer = () => {
      throw 'download failed with HTTP status 404'
    }
    mountRoot()
    await flushPromises()
    expect(useSnackbarStore().visible).toBe(false)
    button('check')!.click()
    await flushPromises()
    expect(useSnackbarStore().message).toBe("Couldn't check for updates")
    answer = () => null
    button('check')!.click()
    await flushPromises()
    expect(useSnackbarStore().message).toBe("You're on the latest version")
    expect(dialog()).toBeNull()
  })

  it('the plain web page never checks', async () => {
    uninstall()
    resetPlatformDetection()
    mountRoot()
    await flushPromises()
    expect(checks).toBe(0)
  })
})

describe('Android update manifest', () => {
  const manifest = (body: unknown, status = 200) =>
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(JSON.stringify(body), { status })),
    )

  it.each([
    [{ version: '2.0.1', build: 41, url: 'u' }, null],
    [{ version: '2.0.1', build: 40, url: 'u' }, null],
    [{ version: '2.0.1', build: 42, url: 'u' }, '2.0.1'],
    [{ version: '2.0.0', build: 42, url: 'u' }, '2.0.0 (42)'],
  ])('%j offers %s', async (body, shown) => {
    manifest(body)
    const install = vi.fn(async () => {})
    const found = await checkAndroidUpdate(install)
    expect(found?.version ?? null).toBe(shown)
    if (found) {
      await found.install()
      expect(install).toHaveBeenCalledWith('u', 'Orvendal-42.apk')
    }
  })

  it('a status outside 200..299 is an error naming it; another app id never checks', async () => {
    manifest({}, 404)
    await expect(checkAndroidUpdate(async () => {})).rejects.toThrow('update manifest answered 404')
    appInfo.id = 'com.example.other'
    await expect(checkAndroidUpdate(async () => {})).resolves.toBeNull()
    appInfo.id = 'com.orvendal.app'
  })
})
