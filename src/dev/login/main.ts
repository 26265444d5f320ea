// The sign-in screen on its own (development only), for looking at it before
// the root component hosts it: `npm run dev`, then /src/dev/login/index.html.
// Query parameters: theme=light|dark, lang=en|km|zh.
import { createApp, h } from 'vue'
import { createPinia } from 'pinia'
import { RouterView, createMemoryHistory } from 'vue-router'
import '@/assets/styles/index.css'
import { loadKhmerFonts } from '@/components/ui/fonts'
import { createAppI18n, isSupportedLocale, loadLocaleTable, syncDocumentLanguage } from '@/locales'
import { createAppRouter } from '@/router'

const params = new URLSearchParams(location.search)
document.documentElement.dataset.theme = params.get('theme') === 'light' ? 'light' : 'dark'

await loadKhmerFonts()
const lang = params.get('lang')
if (isSupportedLocale(lang)) await loadLocaleTable(lang)
const i18n = createAppI18n(params.get('lang'))
syncDocumentLanguage(i18n)
const router = createAppRouter(createMemoryHistory())
const app = createApp({ render: () => h(RouterView) })
app.use(createPinia()).use(router).use(i18n)
await router.push('/')
app.mount('#app')
