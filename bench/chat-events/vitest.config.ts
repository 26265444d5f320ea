// Runs the chat event measurements with the front end's own build settings (aliases,
// page environment). Not part of the test suite: it prints figures and asserts nothing.
import { defineConfig } from 'vitest/config'
import base from '../../vite.config.ts'

export default defineConfig({
  ...base,
  test: {
    ...base.test,
    include: ['bench/chat-events/measure.ts'],
    disableConsoleIntercept: true,
    testTimeout: 600_000,
    hookTimeout: 600_000,
    pool: 'forks',
    // The album figure reads memory after a full collection.
    execArgv: ['--expose-gc'],
  },
})
