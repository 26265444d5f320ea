// Runs the download-cache measurements. Not part of the test suite: it prints figures and
// asserts nothing.
import { benchConfig } from '../lib/config.ts'

export default benchConfig('downloads')
