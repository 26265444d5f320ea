import { afterEach, expect, it, vi } from 'vitest'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import { createAppI18n } from '@/locales'
import { useChatStore } from '@/stores/chat'
import { warmTimeline } from '../timelineWarmup'

afterEach(() => vi.restoreAllMocks())

it('draws the sample messages hidden in the app, with no error, and leaves the document and the store as they were', async () => {
  const pinia = createPinia()
  const app = createApp({ render: () => null })
    .use(pinia)
    .use(createAppI18n('en'))
  const errors: unknown[] = []
  app.config.errorHandler = (e) => void errors.push(e)
  app.config.warnHandler = (message) => void errors.push(message)
  const chat = useChatStore(pinia)
  const store = JSON.stringify(chat.$state)
  const before = document.body.innerHTML
  let drawn = ''
  const frames = vi.spyOn(window, 'requestAnimationFrame')
  frames.mockImplementation((run) => {
    drawn ||= document.body.innerHTML
    return setTimeout(() => run(performance.now()), 0) as unknown as number
  })
  await warmTimeline(app._context)
  expect(errors).toEqual([])
  expect(drawn).toContain('data-message-id="warm-')
  expect(drawn).toContain('aria-hidden="true"')
  expect(document.body.innerHTML).toBe(before)
  expect(JSON.stringify(chat.$state)).toBe(store)
})
