// Runs the text measurements in Node. Not part of the test suite: it prints figures and
// asserts nothing.
import { benchConfig } from '../lib/config.ts'

export default benchConfig('text', {
  environment: 'node',
  // gc() between timed runs, so one run's garbage is not charged to the next.
  pool: 'forks',
  execArgv: ['--expose-gc'],
})
