import '@/assets/styles/index.css'
import { bootstrapApp, showStartupFailure } from '@/bootstrap'

bootstrapApp().catch(showStartupFailure)
