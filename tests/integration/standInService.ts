// Starts the stand-in service for a test file: a free loopback port, the control
// API on, the demo seed, and Lina Keo's number open for enrolling through the setup step. The binary comes from ORVENDAL_SERVICE_BIN, by default
// the test build.
import { spawn } from 'node:child_process'
import { existsSync } from 'node:fs'
import { request } from 'node:http'
import { resolve } from 'node:path'
import { createInterface } from 'node:readline'

const ROOT = resolve(__dirname, '../..')
/** The demo seed's first-time member, who sets up her own authenticator at sign-in. */
export const SELF_ENROLLING_PHONE = '+85512345680'

export interface StandInService {
  /** "http://127.0.0.1:<port>" */
  readonly origin: string
  /** Calls the service (control API or REST) with a JSON body; rejects on a non-OK answer. */
  call<T = Record<string, unknown>>(method: string, path: string, body?: unknown, token?: string): Promise<T>
  /** Stops the process and waits for it to exit. */
  stop(): Promise<void>
}

/** More arguments for the service, and variables of its environment (settings kept out of the arguments). */
export interface StandInOptions {
  args?: string[]
  env?: Record<string, string>
}

export async function startStandInService(options: StandInOptions = {}): Promise<StandInService> {
  const bin = resolve(ROOT, process.env.ORVENDAL_SERVICE_BIN ?? 'build/test/service/orvendal-service')
  if (!existsSync(bin)) {
    throw new Error(`stand-in service not built: ${bin} (run scripts/build test or set ORVENDAL_SERVICE_BIN)`)
  }
  const seed = resolve(ROOT, 'service/seed/demo.json')
  const args = ['--port', '0', '--control', '--seed', seed, '--open-enrolment', SELF_ENROLLING_PHONE]
  const child = spawn(bin, [...args, ...(options.args ?? [])], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ...options.env },
  })
  child.stderr.resume()
  const first = await new Promise<string>((done, fail) => {
    createInterface({ input: child.stdout }).once('line', done)
    child.once('exit', (code) => fail(new Error(`service exited with ${code}`)))
  })
  const m = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(first)
  if (!m) {
    child.kill('SIGTERM')
    throw new Error(`unexpected first line: ${first}`)
  }
  const origin = m[1]
  return {
    origin,
    async call<T>(method: string, path: string, body?: unknown, token?: string): Promise<T> {
      const headers: Record<string, string> = {}
      if (body !== undefined) headers['Content-Type'] = 'application/json'
      if (token) headers.Authorization = `Bearer ${token}`
      const res = await send(method, origin + path, headers, body === undefined ? undefined : JSON.stringify(body))
      if (res.status < 200 || res.status > 299) throw new Error(`${method} ${path}: ${res.status} ${res.text}`)
      return JSON.parse(res.text) as T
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
 * One request through Node's own HTTP client: the page environments' fetch sends an
 * Origin header, and the control API refuses every request that names a page origin.
 */
function send(
  method: string,
  url: string,
  headers: Record<string, string>,
  body?: string,
): Promise<{ status: number; text: string }> {
  return new Promise((done, fail) => {
    const req = request(url, { method, headers }, (res) => {
      let text = ''
      res.setEncoding('utf8')
      res.on('data', (chunk: string) => (text += chunk))
      res.on('end', () => done({ status: res.statusCode ?? 0, text }))
      res.on('error', fail)
    })
    req.on('error', fail)
    req.end(body)
  })
}

/** Polls the probe every 25 ms until it gives a value; rejects after `ms`. */
export function until<T>(what: string, probe: () => T | undefined | Promise<T | undefined>, ms = 8000): Promise<T> {
  const deadline = Date.now() + ms
  return new Promise((done, fail) => {
    const attempt = async () => {
      const value = await probe()
      if (value !== undefined) return done(value)
      if (Date.now() > deadline) return fail(new Error(`timed out waiting for ${what}`))
      setTimeout(attempt, 25)
    }
    void attempt()
  })
}
