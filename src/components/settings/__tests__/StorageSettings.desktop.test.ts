// The storage panel in the desktop app, over the real download cache (the fake
// bridge's SQLite and folder): what it says after clearing and after a failed
// change of the limit is what really happened.
import { existsSync, readdirSync, writeFileSync } from 'node:fs'
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { cacheNameOf, downloadPage, seedIndex, type DownloadPage } from '@/data/downloads/__tests__/harness'

let page: DownloadPage
let wrapper: VueWrapper | null = null

beforeEach(async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'info').mockImplementation(() => {})
  page = await downloadPage()
})
afterEach(async () => {
  wrapper?.unmount()
  wrapper = null
  vi.restoreAllMocks()
  await page.dispose()
})

/** The panel, mounted with the modules of the page's load; and the snackbar's text. */
async function mountPanel() {
  const [{ mountKit }, { createAppI18n }, { useSnackbarStore }, { default: StorageSettings }] = await Promise.all([
    import('@/components/ui/__tests__/kit'),
    import('@/locales'),
    import('@/stores/snackbar'),
    import('../StorageSettings.vue'),
  ])
  wrapper = mountKit(StorageSettings, {}, createAppI18n('en'))
  await flushPromises()
  return { panel: wrapper, snackbar: () => useSnackbarStore().message }
}

async function clearAll(panel: VueWrapper, snackbar: () => string) {
  await panel
    .findAll('button')
    .find((b) => b.text() === 'Clear cache')!
    .trigger('click')
  await flushPromises()
  const confirm = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Clear')
  confirm!.click()
  await vi.waitFor(() => expect(snackbar()).not.toBe(''))
}

describe('the storage panel over the real cache', () => {
  it('clears files the index does not know too, and says the cache was cleared', async () => {
    seedIndex(page, [{ url: 'http://m/a', size: 1 }])
    const unindexed = page.fs.local(`orvendal/downloads/${cacheNameOf('http://m/b')}`)
    writeFileSync(unindexed, 'bb')
    const { panel, snackbar } = await mountPanel()
    await clearAll(panel, snackbar)
    expect(readdirSync(page.fs.local('orvendal/downloads'))).toEqual([])
    expect(snackbar()).toBe('Cache cleared')
  })

  it('says how many files could not be removed instead of "Cache cleared"', async () => {
    const [stuck] = seedIndex(page, [{ url: 'http://m/stuck' }, { url: 'http://m/ok' }])
    page.fs.before = (cmd, args) => {
      if (cmd === 'plugin:fs|remove' && args.path === stuck) throw new Error('permission denied')
    }
    const { panel, snackbar } = await mountPanel()
    await clearAll(panel, snackbar)
    expect(existsSync(page.fs.local(stuck))).toBe(true)
    expect(snackbar()).toBe('1 file could not be removed')
  })

  it('shows a failed change of the limit and keeps the old one pressed', async () => {
    const { panel, snackbar } = await mountPanel()
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError')
    })
    await panel.find('[data-testid="cache-cap-250"]').trigger('click')
    await flushPromises()
    expect(snackbar()).toBe('The quota has been exceeded.')
    expect(panel.find('[data-testid="cache-cap-500"]').attributes('aria-pressed')).toBe('true')
  })
})
