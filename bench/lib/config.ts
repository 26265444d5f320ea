// The Vitest settings every page benchmark runs under: the front end's own build
// settings (aliases, page environment), one measure file, console output kept, and
// time enough for long runs. Benchmarks print figures and assert nothing; they are
// not part of the test suite.
import { defineConfig, type ViteUserConfig } from 'vitest/config'
import base from '../../vite.config.ts'

type TestSettings = NonNullable<ViteUserConfig['test']>

/** The configuration of `bench/<name>/measure.ts`, with that benchmark's own test settings on top. */
export function benchConfig(name: string, test: TestSettings = {}) {
  return defineConfig({
    ...base,
    test: {
      ...base.test,
      include: [`bench/${name}/measure.ts`],
      disableConsoleIntercept: true,
      testTimeout: 600_000,
      hookTimeout: 600_000,
      ...test,
    },
  })
}
