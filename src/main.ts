import { createApp } from 'vue'
import { createPinia } from 'pinia'
import '@/assets/styles/index.css'
import { loadKhmerFonts } from '@/components/ui/fonts'
import App from '@/App.vue'
import { createAppI18n, persistLocaleChanges, syncDocumentLanguage } from '@/locales'
import { STORAGE_KEYS, getStoredValue } from '@/services/storage'

async function start(): Promise<void> {
  // Before the first render: see loadKhmerFonts.
  await loadKhmerFonts()
  const i18n = createAppI18n(await getStoredValue(STORAGE_KEYS.locale))
  persistLocaleChanges(i18n)
  syncDocumentLanguage(i18n)
  createApp(App).use(createPinia()).use(i18n).mount('#app')
}

start().catch((e: unknown) => console.error('Failed to bootstrap app', e))
