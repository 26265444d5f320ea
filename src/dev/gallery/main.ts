// The UI-kit gallery: every kit component in both themes and the three
// interface languages, for looking at and for screenshots. Query parameters:
// theme=light|dark, lang=en|km|zh, open=sheet|sheet-locked|dialog|menu|snackbar.
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import { createI18n } from 'vue-i18n'
import '@/assets/styles/index.css'
import { loadKhmerFonts } from '@/components/ui/fonts'
import KitGallery from './KitGallery.vue'
import { GALLERY_MESSAGES } from './messages'

const params = new URLSearchParams(location.search)
const locale = params.get('lang') ?? 'en'

const i18n = createI18n({ legacy: false, locale, fallbackLocale: 'en', messages: GALLERY_MESSAGES })

await loadKhmerFonts()
createApp(KitGallery, { initialTheme: params.get('theme') ?? 'dark', open: params.get('open') ?? '' })
  .use(createPinia())
  .use(i18n)
  .mount('#app')
