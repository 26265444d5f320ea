// The timeline development page in Debian's Chromium against the stand-in
// service: starts the service (control API on, demo seed), builds the page for
// its origin, serves it on loopback and opens Chromium. Used by the timeline's
// end-to-end test and its benchmark.
import { spawn, spawnSync } from 'node:child_process'
import { createReadStream, existsSync } from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
export const OWNER = { id: 'u_owner', phone: '+85512345678', team: 't_demo' }

function serviceBinary() {
  for (const candidate of [
    process.env.ORVENDAL_SERVICE_BIN,
    'build/test/service/orvendal-service',
    'build/release/service/orvendal-service',
  ]) {
    if (candidate && existsSync(path.resolve(ROOT, candidate))) return path.resolve(ROOT, candidate)
  }
  throw new Error('stand-in service not built (scripts/build test or release, or set ORVENDAL_SERVICE_BIN)')
}

export async function startService() {
  const child = spawn(
    serviceBinary(),
    ['--port', '0', '--control', '--seed', path.join(ROOT, 'service/seed/demo.json')],
    {
      stdio: ['ignore', 'pipe', 'ignore'],
    },
  )
  const first = await new Promise((done, fail) => {
    createInterface({ input: child.stdout }).once('line', done)
    child.once('exit', (code) => fail(new Error(`service exited with ${code}`)))
  })
  const origin = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(first)?.[1]
  if (!origin) throw new Error(`unexpected first line: ${first}`)

  async function call(method, route, body, token) {
    const headers = {}
    if (body !== undefined) headers['content-type'] = 'application/json'
    if (token) headers.authorization = `Bearer ${token}`
    const payload = body === undefined ? undefined : Buffer.isBuffer(body.raw) ? body.raw : JSON.stringify(body)
    if (body?.contentType) headers['content-type'] = body.contentType
    // Node's own client: the control API refuses requests that name a page origin.
    const res = await new Promise((done, fail) => {
      const req = http.request(origin + route, { method, headers }, (r) => {
        const chunks = []
        r.on('data', (c) => chunks.push(c))
        r.on('end', () => done({ status: r.statusCode, text: Buffer.concat(chunks).toString() }))
      })
      req.on('error', fail)
      if (payload !== undefined) req.write(payload)
      req.end()
    })
    if (res.status < 200 || res.status > 299) throw new Error(`${method} ${route}: ${res.status} ${res.text}`)
    return res.text ? JSON.parse(res.text) : null
  }

  return {
    origin,
    call,
    act: (as, action, fields) => call('POST', '/_control/act', { as, action, ...fields }).then((r) => r.result),
    async signIn() {
      const start = await call('POST', '/auth/start', { phone: OWNER.phone })
      const { code } = await call('GET', `/_control/totp?phone=${encodeURIComponent(OWNER.phone)}`)
      return call('POST', '/auth/verify_totp', { user_id: start.user_id, code })
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return
      const exited = new Promise((done) => child.once('exit', done))
      child.kill('SIGTERM')
      await exited
    },
  }
}

/**
 * Sends `count` messages "Message <n> of <count>" as `as` into a channel. The first
 * and the last go alone, so they are the oldest and the newest; the ones between
 * go `parallel` at a time.
 */
export async function fillChannel(service, channelId, count, as = 'u_lina', parallel = 16) {
  const send = (n) => service.act(as, 'send_message', { channel_id: channelId, content: `Message ${n} of ${count}` })
  await send(1)
  let next = 2
  async function lane() {
    while (next < count) await send(next++)
  }
  await Promise.all(Array.from({ length: parallel }, lane))
  if (count > 1) await send(count)
}

/**
 * Builds the timeline page for a service at `origin` into `folder`. The origin is built in, and test files
 * run at once each with their own service: each builds into a folder of its own.
 */
export function buildPage(origin, folder = 'dist-timeline') {
  const args = ['vite', 'build', '--logLevel', 'warn', '--config', 'src/dev/timeline/vite.config.ts']
  const out = spawnSync('npx', [...args, '--outDir', path.join(ROOT, folder), '--emptyOutDir'], {
    cwd: ROOT,
    env: { ...process.env, VITE_API_ORIGIN: origin, VITE_MEDIA_ORIGIN: origin },
    stdio: 'inherit',
  })
  if (out.status !== 0) throw new Error('building the timeline page failed')
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' }

/** Serves a build of the page (dist-timeline/ by default) on loopback; answers the page's address. */
export async function servePage(folder = 'dist-timeline') {
  const root = path.join(ROOT, folder)
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x')
    const file = path.join(root, path.normalize(decodeURIComponent(url.pathname)))
    if (!file.startsWith(root) || !existsSync(file)) return res.writeHead(404).end()
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' })
    createReadStream(file).pipe(res)
  })
  await new Promise((done) => server.listen(0, '127.0.0.1', done))
  return {
    url: `http://127.0.0.1:${server.address().port}/src/dev/timeline/index.html`,
    close: () => new Promise((done) => server.close(done)),
  }
}

export function launchChromium(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...extraArgs,
    ],
  })
}

export function pageFragment(session, channelId, extra = {}) {
  return new URLSearchParams({
    token: session.token,
    refresh: session.refresh_token,
    user: OWNER.id,
    team: OWNER.team,
    channel: channelId,
    ...extra,
  }).toString()
}
