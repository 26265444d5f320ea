// Figures, all from one shell session:
//  - no-op round trip: `invoke('plugin:app|version')` (parse, permission check,
//    handler, reply, promise) against a raw script message to the same handler
//    that the shell answers at once (a call without the bridge's key: WebKit's
//    message and reply with no framework work);
//  - 10 MiB read: `invoke('plugin:fs|read_file')` to an ArrayBuffer in the page,
//    against reading the same file from disk in this process.
// Arguments: [round trips = 2000] [reads = 5]
import fs from 'node:fs/promises'
import path from 'node:path'

import { startShell } from '../../tests/shell-e2e/harness.mjs'

const trips = Number(process.argv[2] ?? 2000)
const reads = Number(process.argv[3] ?? 5)
const size = 10 * 1024 * 1024

const shell = await startShell()
try {
  await shell.waitForBridge()
  await shell.driver.manage().setTimeouts({ script: 600000 })

  const roundTrips = await shell.driver.executeAsyncScript(
    `const [n, done] = arguments;
     const b = window.__ORVENDAL_SHELL__;
     const h = window.webkit.messageHandlers.orvendal;
     const raw = () => h.postMessage('bench').catch(() => null);
     const bridge = () => b.invoke('plugin:app|version', {});
     const time = async (fn) => {
       for (let i = 0; i < 100; i++) await fn();           // warm-up
       const t0 = performance.now();
       for (let i = 0; i < n; i++) await fn();
       return ((performance.now() - t0) * 1000) / n;       // microseconds per call
     };
     (async () => {
       const rawUs = await time(raw);
       const bridgeUs = await time(bridge);
       done({ rawUs, bridgeUs });
     })().catch((e) => done({ error: String(e) }));`,
    trips,
  )
  if (roundTrips.error) throw new Error(roundTrips.error)

  const dir = path.join(shell.dirs.data, 'com.orvendal.app', 'orvendal/downloads')
  await fs.mkdir(dir, { recursive: true })
  const file = path.join(dir, 'bench.bin')
  await fs.writeFile(file, Buffer.alloc(size, 0xab))

  const readMs = await shell.driver.executeAsyncScript(
    `const [n, expected, done] = arguments;
     const b = window.__ORVENDAL_SHELL__;
     (async () => {
       const one = async () => {
         const t0 = performance.now();
         const buf = await b.invoke('plugin:fs|read_file', { path: 'orvendal/downloads/bench.bin', options: { baseDir: 15 } });
         const ms = performance.now() - t0;
         if (!(buf instanceof ArrayBuffer) || buf.byteLength !== expected) throw new Error('unexpected answer');
         return ms;
       };
       await one();
       let total = 0;
       for (let i = 0; i < n; i++) total += await one();
       done(total / n);
     })().catch((e) => done(-1));`,
    reads,
    size,
  )
  if (readMs < 0) throw new Error('the 10 MiB read failed')

  await fs.readFile(file)
  const t0 = process.hrtime.bigint()
  for (let i = 0; i < reads; i++) await fs.readFile(file)
  const diskMs = Number(process.hrtime.bigint() - t0) / 1e6 / reads

  const row = (name, ours, ref, unit) =>
    `${name.padEnd(44)}${ours.toFixed(2).padStart(10)}${ref.toFixed(2).padStart(14)}${(ours / ref).toFixed(2).padStart(8)}  ${unit}`
  console.log(`${'figure'.padEnd(44)}${'bridge'.padStart(10)}${'reference'.padStart(14)}${'ratio'.padStart(8)}`)
  console.log(
    row(`no-op round trip, mean of ${trips}`, roundTrips.bridgeUs, roundTrips.rawUs, 'µs (raw script message)'),
  )
  console.log(row(`10 MiB read_file to ArrayBuffer, mean of ${reads}`, readMs, diskMs, 'ms (disk read in-process)'))
  console.log(`10 MiB through the bridge: ${(size / 1048576 / (readMs / 1000)).toFixed(0)} MiB/s`)
} finally {
  await shell.stop()
}
