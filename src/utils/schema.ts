// zod, configured once for the page's policy: its compiled fast path builds parsers
// from text with `new Function`, which the production policy (no 'unsafe-eval')
// refuses and reports as a violation even when the probe's error is caught. Every
// schema imports `z` from here so the setting is in place before the first is made.
import { z } from 'zod'

z.config({ jitless: true })

export { z }
