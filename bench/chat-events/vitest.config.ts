// Runs the chat event measurements. Not part of the test suite: it prints figures and asserts nothing.
import { benchConfig } from '../lib/config.ts'

export default benchConfig('chat-events', {
  pool: 'forks',
  // The album figure reads memory after a full collection.
  execArgv: ['--expose-gc'],
})
