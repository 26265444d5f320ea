// Runs the boards measurements with the front end's own build settings
// (aliases, page environment). Not part of the test suite: it prints figures and
// asserts nothing.
import { defineConfig } from 'vitest/config'
import base from '../../vite.config.ts'

export default defineConfig({
  ...base,
  test: {
    ...base.test,
    include: ['bench/boards/measure.ts'],
    disableConsoleIntercept: true,
    testTimeout: 600_000,
  },
})
