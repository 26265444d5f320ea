// Runs the chat store measurements with the front end's own build settings (aliases,
// page environment). Not part of the test suite: it prints figures and asserts nothing.
import { defineConfig } from 'vitest/config'
import base from '../../vite.config.ts'

export default defineConfig({
  ...base,
  test: {
    ...base.test,
    include: ['bench/chat-store/measure.ts'],
    disableConsoleIntercept: true,
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
})
