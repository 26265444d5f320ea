// Runs the text measurements with the front end's own build settings (aliases), in
// Node. Not part of the test suite: it prints figures and asserts nothing.
import { defineConfig } from 'vitest/config'
import base from '../../vite.config.ts'

export default defineConfig({
  ...base,
  test: {
    ...base.test,
    environment: 'node',
    include: ['bench/text/measure.ts'],
    disableConsoleIntercept: true,
    testTimeout: 600_000,
    // gc() between timed runs, so one run's garbage is not charged to the next.
    pool: 'forks',
    execArgv: ['--expose-gc'],
  },
})
