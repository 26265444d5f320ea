import { createApp } from 'vue'
import { createPinia } from 'pinia'
import '@/assets/styles/index.css'
import { loadKhmerFonts } from '@/components/ui/fonts'
import App from '@/App.vue'

// Before the first render: see loadKhmerFonts.
await loadKhmerFonts()
createApp(App).use(createPinia()).mount('#app')
