// The sign-in page's first screen as markup, rendered at build time from the
// real root component (see scripts/prepaint.mjs), so that the document can show
// it before the app's script has run.
import { createPinia } from 'pinia'
import { createSSRApp } from 'vue'
import { renderToString } from 'vue/server-renderer'
import App from '@/App.vue'
import { createAppI18n } from '@/locales'
import { router } from '@/router'

export async function renderSignInScreen(): Promise<string> {
  const app = createSSRApp(App)
  app.use(createPinia())
  app.use(router)
  app.use(createAppI18n('en'))
  await router.push('/')
  await router.isReady()
  return renderToString(app)
}
