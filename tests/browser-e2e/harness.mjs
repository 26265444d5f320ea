// The web build in Debian's Chromium against the real stand-in service.
//
//   const e2e = await startE2E()                  // stand-in on a free port, dist/ served, Chromium up
//   const page = await e2e.newPage({ width: 1280, height: 800 })
//   await page.goto(e2e.url('/'))
//   await e2e.service.control('POST', '/_control/act', { as: 'u_admin', action: 'presence', ... })
//   await e2e.stop()
//
// The front end is built for the service at http://localhost:8080 (its default).
// Every page's requests to that origin, REST and WebSocket, are routed to the
// stand-in of this run, so tests run side by side and never reach a service the
// developer may have running on 8080.
import { spawn } from 'node:child_process'
import { createReadStream, existsSync, statSync } from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { WebSocket } from 'ws'

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
export const BUILT_API_ORIGIN = 'http://localhost:8080'

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

/** The binary under test: $ORVENDAL_SERVICE_BIN, else the test build's. */
export function serviceBinary() {
  return path.resolve(repoRoot, process.env.ORVENDAL_SERVICE_BIN ?? 'build/test/service/orvendal-service')
}

/** One request from Node (no Origin header: the control API refuses page origins). */
function send(method, url, body, token) {
  const headers = {}
  if (body !== undefined) headers['Content-Type'] = 'application/json'
  if (token) headers.Authorization = `Bearer ${token}`
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers }, (res) => {
      let text = ''
      res.setEncoding('utf8')
      res.on('data', (chunk) => (text += chunk))
      res.on('end', () => {
        let json = null
        try {
          json = text ? JSON.parse(text) : null
        } catch {
          // Not JSON: the caller reads the status.
        }
        resolve({ status: res.statusCode ?? 0, json, text })
      })
      res.on('error', reject)
    })
    req.on('error', reject)
    req.end(body === undefined ? undefined : JSON.stringify(body))
  })
}

/**
 * The demo seed's first-time member, Lina Keo, whose sign-in enrols her own authenticator
 * through the setup step: the stand-in offers that only to the numbers it is started to open.
 */
export const SELF_ENROLMENT_ARGS = ['--open-enrolment', '+85512345680']

/**
 * The stand-in on a free loopback port with the control API, the demo seed and the
 * demo's self-enrolling number (used by the shell suite, too).
 * `port` 0 picks a free one. `args` adds flags, e.g. ['--totp-secret-for', '+85512345680=JBSWY3DPEHPK3PXP'].
 */
export async function startStandIn({ args = [], port = 0 } = {}) {
  const bin = serviceBinary()
  if (!existsSync(bin))
    throw new Error(`stand-in service not built: ${bin} (scripts/build test, or set ORVENDAL_SERVICE_BIN)`)
  const seed = path.join(repoRoot, 'service/seed/demo.json')
  // On the built front end's own port the stand-in names its files under that
  // origin, as `make run` does: the app caches files of its service's origins only.
  if (port === 8080 && !args.includes('--public-origin')) args = ['--public-origin', BUILT_API_ORIGIN, ...args]
  const child = spawn(bin, ['--port', String(port), '--control', '--seed', seed, ...SELF_ENROLMENT_ARGS, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'detect_leaks=0' },
  })
  child.stderr.resume()
  const first = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve)
    child.once('exit', (code) => reject(new Error(`stand-in exited with ${code}`)))
  })
  child.stdout.resume()
  const m = /^listening on (http:\/\/127\.0\.0\.1:(\d+))$/.exec(first)
  if (!m) {
    child.kill('SIGTERM')
    throw new Error(`unexpected first line of the stand-in: ${first}`)
  }
  const origin = m[1]
  return {
    origin,
    port: Number(m[2]),
    /** Any request; resolves to {status, json, text}. */
    request: (method, p, body, token) => send(method, origin + p, body, token),
    /** A control or REST call that must succeed; resolves to its JSON. */
    async control(method, p, body, token) {
      const res = await send(method, origin + p, body, token)
      if (res.status < 200 || res.status > 299) throw new Error(`${method} ${p}: ${res.status} ${res.text}`)
      return res.json
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return
      const exited = new Promise((resolve) => child.once('exit', resolve))
      child.kill('SIGTERM')
      await exited
    },
  }
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.wav': 'audio/wav',
  '.json': 'application/json',
}

/** Serves a built front end as the web mode is served: files as they are, every other path the page. */
export async function serveWebBuild(root = path.join(repoRoot, 'dist')) {
  if (!existsSync(path.join(root, 'index.html'))) throw new Error(`front end not built: ${root} (npm run build)`)
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x')
    let file = path.join(root, path.normalize(decodeURIComponent(url.pathname)))
    if (!file.startsWith(root + path.sep) || !existsSync(file) || statSync(file).isDirectory())
      file = path.join(root, 'index.html')
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' })
    createReadStream(file).pipe(res)
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const origin = `http://127.0.0.1:${server.address().port}`
  return { origin, stop: () => new Promise((resolve) => server.close(resolve)) }
}

/**
 * Routes a context's requests for the built-in service origin to the stand-in of
 * this run. REST goes through the browser's own network stack; each WebSocket is
 * relayed from Node (Playwright cannot point a routed socket at another address).
 * Returns `setOffline(flag)`, which also drops the relayed sockets and refuses new
 * ones while offline, as a lost network does to a real socket.
 */
export async function routeToStandIn(context, service) {
  const target = service.origin
  await context.route(`${BUILT_API_ORIGIN}/**`, (route) =>
    route.continue({ url: target + route.request().url().slice(BUILT_API_ORIGIN.length) }),
  )
  const wsFrom = BUILT_API_ORIGIN.replace(/^http/, 'ws')
  const wsTo = target.replace(/^http/, 'ws')
  const live = new Set()
  let offline = false
  await context.routeWebSocket(`${wsFrom}/**`, (route) => {
    if (offline) {
      route.close({ code: 1001, reason: 'offline' })
      return
    }
    const upstream = new WebSocket(wsTo + route.url().slice(wsFrom.length))
    const waiting = []
    const relay = { route, upstream }
    live.add(relay)
    upstream.on('open', () => {
      for (const m of waiting.splice(0)) upstream.send(m)
    })
    upstream.on('message', (data, isBinary) => route.send(isBinary ? data : data.toString()))
    upstream.on('close', (code, reason) => {
      live.delete(relay)
      route
        .close({ code: code === 1005 || code === 1006 ? 1001 : code, reason: reason.toString() })
        .catch(() => undefined)
    })
    upstream.on('error', () => upstream.terminate())
    route.onMessage((m) => (upstream.readyState === WebSocket.OPEN ? upstream.send(m) : waiting.push(m)))
    route.onClose(() => {
      live.delete(relay)
      upstream.close()
    })
  })
  return {
    async setOffline(flag) {
      offline = flag
      await context.setOffline(flag)
      if (!flag) return
      for (const { route, upstream } of [...live]) {
        upstream.terminate()
        await route.close({ code: 1001, reason: 'offline' }).catch(() => undefined)
      }
      live.clear()
    },
  }
}

/** Stand-in, web server and Chromium for one test file. */
export async function startE2E({ serviceArgs = [], chromiumArgs = [] } = {}) {
  const service = await startStandIn({ args: serviceArgs })
  const web = await serveWebBuild()
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [...CHROMIUM_ARGS, ...chromiumArgs],
  })
  const contexts = []
  return {
    service,
    web,
    browser,
    url: (p = '/') => web.origin + p,
    /** A fresh profile (storage empty unless `storage` seeds localStorage before the page runs). */
    async newPage({ width = 1280, height = 800, storage = null, colorScheme = 'dark' } = {}) {
      const context = await browser.newContext({ viewport: { width, height }, colorScheme })
      contexts.push(context)
      const network = await routeToStandIn(context, service)
      if (storage) {
        await context.addInitScript((entries) => {
          if (sessionStorage.getItem('__e2e_seeded')) return
          sessionStorage.setItem('__e2e_seeded', '1')
          for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v)
        }, storage)
      }
      const page = await context.newPage()
      page.errors = []
      page.setOffline = network.setOffline
      page.on('pageerror', (e) => page.errors.push(e))
      return page
    },
    async stop() {
      for (const c of contexts) await c.close().catch(() => undefined)
      await browser.close().catch(() => undefined)
      await web.stop()
      await service.stop()
    },
  }
}
