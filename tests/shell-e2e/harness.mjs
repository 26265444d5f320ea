// Drives the real shell binary through WebKitWebDriver. Each session gets its own
// temporary HOME and XDG folders, its own driver port, and is torn down by stop().
//
//   const shell = await startShell()
//   await shell.waitForBridge()
//   const r = await shell.invoke('plugin:event|emit', { event: 'x', payload: 1 })  // { ok } | { err }
//   await shell.stop()
//
// A suite that shares one shell takes it from sharedShell(), which starts it (bridge ready)
// before the suite's first test and stops it after the last.
import { execFile, spawn } from 'node:child_process'
import { existsSync } from 'node:fs'
import fs from 'node:fs/promises'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { after, before } from 'node:test'
import { promisify } from 'node:util'
import { By, Capabilities, WebDriver } from 'selenium-webdriver'
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js'
import { freshCode } from '../browser-e2e/flows.mjs'

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')

/** The binary under test: $ORVENDAL_SHELL_BINARY (set by CTest), else the test build's. */
export function shellBinary() {
  return process.env.ORVENDAL_SHELL_BINARY ?? path.join(repoRoot, 'build/test/shell/orvendal-automated')
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer()
    server.unref()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

async function waitForPort(port, child, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`)
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1')
      socket.once('connect', () => {
        socket.destroy()
        resolve(true)
      })
      socket.once('error', () => resolve(false))
    })
    if (open) return
    if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not listen on ${port}`)
    await new Promise((r) => setTimeout(r, 50))
  }
}

/** A temporary HOME (or the given one) with XDG data, config, cache, runtime and download folders. */
export async function makeProfile(given) {
  const home = given ?? (await fs.mkdtemp(path.join(os.tmpdir(), 'orvendal-e2e-')))
  const dirs = {
    home,
    data: path.join(home, 'data'),
    config: path.join(home, 'config'),
    cache: path.join(home, 'cache'),
    runtime: path.join(home, 'runtime'),
    downloads: path.join(home, 'Downloads'),
  }
  for (const d of [dirs.data, dirs.config, dirs.cache, dirs.runtime, dirs.downloads])
    await fs.mkdir(d, { recursive: true, mode: 0o700 })
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    XDG_DOWNLOAD_DIR: dirs.downloads,
    ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'detect_leaks=0',
  }
  // The web view's helper processes may still be finishing writes when the shell ends.
  return { dirs, env, remove: () => fs.rm(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }) }
}

function childrenOf(pid) {
  return fs.readFile(`/proc/${pid}/task/${pid}/children`, 'utf8').then(
    (s) => s.trim().split(/\s+/).filter(Boolean).map(Number),
    () => [],
  )
}

function alive(pid) {
  try {
    process.kill(pid, 0)
    return true
  } catch {
    return false
  }
}

async function waitExit(pid, timeoutMs) {
  const deadline = Date.now() + timeoutMs
  while (alive(pid) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 25))
  return !alive(pid)
}

export class ShellSession {
  constructor(driver, driverProcess, profile, shellPid) {
    this.driver = driver
    this.driverProcess = driverProcess
    this.profile = profile
    this.shellPid = shellPid
    this.driverLog = []
  }

  get dirs() {
    return this.profile.dirs
  }

  get env() {
    return this.profile.env
  }

  /** Runs a function body (string or function) in the page; arguments are JSON values. */
  script(source, ...args) {
    return this.driver.executeScript(source, ...args)
  }

  /** Waits until `source` (run in the page) returns a truthy value; returns it. */
  async waitFor(source, { timeoutMs = 10000, message = 'condition' } = {}) {
    const deadline = Date.now() + timeoutMs
    for (;;) {
      const value = await this.script(source).catch(() => undefined)
      if (value) return value
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${message}`)
      await new Promise((r) => setTimeout(r, 50))
    }
  }

  /**
   * Finds the element and clicks it. The look-up is tried again for a while: a page
   * still rendering after a route change can make the web view's driver fail it with a
   * bare error. The click itself is not repeated, so a toggle is never flipped twice.
   */
  async click(locator, { timeoutMs = 10000 } = {}) {
    const deadline = Date.now() + timeoutMs
    for (;;) {
      const element = await this.driver.findElement(locator).catch((error) => {
        if (Date.now() > deadline) throw error
      })
      if (element) return element.click()
      await new Promise((r) => setTimeout(r, 100))
    }
  }

  async waitForBridge() {
    // A sanitizer build starting beside other tests on a busy machine can take a while.
    await this.waitFor('return document.readyState === "complete" && !!window.__ORVENDAL_SHELL__', {
      message: 'the page and its bridge',
      timeoutMs: 30000,
    })
  }

  /**
   * Reloads the page and waits for the new one's bridge. The old page answers the same
   * checks until the navigation starts, so it is marked first and the mark must be gone.
   */
  async reload() {
    await this.script('window.__orvendalBeforeReload = true; location.reload()')
    await this.waitFor(
      'return document.readyState === "complete" && !!window.__ORVENDAL_SHELL__ && !window.__orvendalBeforeReload',
      { message: 'the reloaded page and its bridge', timeoutMs: 30000 },
    )
  }

  /**
   * Calls window.__ORVENDAL_SHELL__.invoke in the page. Resolves with { ok: value } or
   * { err: text }. A raw body is passed as { bytes: [numbers] }; binary answers come
   * back as { ok: { bytes: [numbers] } }.
   */
  invoke(cmd, args = {}, options = undefined) {
    return this.driver.executeAsyncScript(
      `const [cmd, args, options, done] = arguments;
       const body = args && Array.isArray(args.bytes) && Object.keys(args).length === 1 ? new Uint8Array(args.bytes) : args;
       const wrap = (v) => (v instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(v)) } : v);
       window.__ORVENDAL_SHELL__.invoke(cmd, body, options ?? undefined).then(
         (v) => done({ ok: wrap(v) === undefined ? null : wrap(v) }),
         (e) => done({ err: String(e) }));`,
      cmd,
      args,
      options ?? null,
    )
  }

  /** Like invoke, but returns the value and throws the shell's error text. */
  async invokeOk(cmd, args = {}, options = undefined) {
    const r = await this.invoke(cmd, args, options)
    if ('err' in r) throw new Error(`${cmd} failed: ${r.err}`)
    return r.ok
  }

  /** Ends the session, the shell process and the driver, and removes the profile. */
  async stop() {
    // Every step is bounded: a shell or driver that does not end on request is killed,
    // so a slow teardown can never hang the suite.
    const shellPid = this.shellPid ?? (await childrenOf(this.driverProcess.pid))[0]
    // The shell may be gone already, or the driver may never answer: either way go on.
    const quit = this.driver.quit().catch(() => {})
    await Promise.race([quit, new Promise((r) => setTimeout(r, 5000).unref())])
    if (shellPid && !(await waitExit(shellPid, 2000))) {
      process.kill(shellPid, 'SIGKILL')
      await waitExit(shellPid, 2000)
    }
    if (this.driverProcess.exitCode === null && this.driverProcess.signalCode === null) {
      const exited = new Promise((r) => this.driverProcess.once('exit', r))
      this.driverProcess.kill('SIGTERM')
      if (!(await waitExit(this.driverProcess.pid, 3000))) this.driverProcess.kill('SIGKILL')
      await exited
    }
    await this.profile.remove()
  }
}

/**
 * Starts WebKitWebDriver on a free port and a session whose browser is the shell
 * (started by the driver with --automation and then `args`). `profile` lets a test reuse folders
 * (for example to check what persists across runs); it is then not removed.
 */
export async function startShell({ binary = shellBinary(), args = [], env = {}, profile } = {}) {
  if (!existsSync(binary)) throw new Error(`shell binary not found: ${binary}`)
  const ownProfile = profile ?? (await makeProfile())
  const session = { ...ownProfile, env: { ...ownProfile.env, ...env } }
  if (profile) session.remove = async () => {}
  const port = await freePort()
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: session.env,
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  const log = []
  driverProcess.stdout.on('data', (d) => log.push(String(d)))
  driverProcess.stderr.on('data', (d) => log.push(String(d)))
  try {
    await waitForPort(port, driverProcess)
    // No browserName: the driver matches it against the browser's own name.
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`))
    const driver = await WebDriver.createSession(
      executor,
      new Capabilities({ 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } }),
    )
    const [shellPid] = await childrenOf(driverProcess.pid)
    const shell = new ShellSession(driver, driverProcess, session, shellPid)
    shell.driverLog = log
    return shell
  } catch (e) {
    driverProcess.kill('SIGKILL')
    await session.remove()
    throw new Error(`${e.message}\n${log.join('')}`, { cause: e })
  }
}

/**
 * One shell for the enclosing suite: started with `options` before its first test, once the
 * bridge is up `ready(shell)` runs, and it is stopped after the last test. The returned object
 * stands for the session, so the suite's tests use it as they would the session itself.
 */
export function sharedShell(options, ready = async () => {}) {
  let session
  before(async () => {
    session = await startShell(options)
    await session.waitForBridge()
    await ready(session)
  })
  after(async () => {
    await session?.stop()
  })
  return new Proxy(
    {},
    {
      get(_, key) {
        if (!session) throw new Error("the suite's shell is used before it started")
        const value = session[key]
        return typeof value === 'function' ? value.bind(session) : value
      },
    },
  )
}

/**
 * Runs the shell binary directly (no driver), for checks of the process itself:
 * resolves with { code, signal, stdout, stderr } once it exits or after timeoutMs
 * (then it is killed and code is null).
 */
export function runShellProcess({ binary = shellBinary(), args = [], env, timeoutMs = 15000 } = {}) {
  return new Promise((resolve) => {
    const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] })
    let stdout = ''
    let stderr = ''
    child.stdout.on('data', (d) => (stdout += d))
    child.stderr.on('data', (d) => (stderr += d))
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs)
    child.on('exit', (code, signal) => {
      clearTimeout(timer)
      resolve({ code, signal, stdout, stderr })
    })
  })
}

// A secret service of the test's own on the session bus, with an unlocked login
// keyring in the test profile, so the round trip needs no prompt.
const exec = promisify(execFile)

/**
 * A session bus of the profile's own, as a second desktop user has: its address goes into
 * `profile.env`, so the shell, its driver and a keyring started after it use that bus and
 * not the test's. Resolves with the bus daemon, to be killed at the end.
 */
export async function startSessionBus(profile) {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: profile.env,
    stdio: ['ignore', 'pipe', 'ignore'],
  })
  const address = await new Promise((resolve, reject) => {
    let out = ''
    daemon.stdout.on('data', (d) => {
      out += d
      if (out.includes('\n')) resolve(out.trim())
    })
    daemon.once('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)))
  })
  profile.env.DBUS_SESSION_BUS_ADDRESS = address
  return daemon
}

export async function startKeyring(env, { locked = false } = {}) {
  if (locked) {
    // A login keyring made and left behind, so the next daemon finds it locked and asks
    // the user to unlock it with a prompt on the display that nobody answers.
    const maker = await startKeyring(env)
    const gone = new Promise((r) => maker.once('exit', r))
    maker.kill()
    await gone
    await waitForBusName(env, 'org.freedesktop.secrets', false)
  }
  const daemon = spawn(
    'gnome-keyring-daemon',
    ['--foreground', ...(locked ? [] : ['--unlock']), '--components=secrets'],
    {
      env,
      stdio: ['pipe', 'ignore', 'ignore'],
    },
  )
  daemon.stdin.end(locked ? '' : 'orvendal-e2e')
  try {
    await waitForBusName(env, 'org.freedesktop.secrets', true)
  } catch (e) {
    daemon.kill()
    throw e
  }
  return daemon
}

async function waitForBusName(env, name, owned) {
  const deadline = Date.now() + 10000
  for (;;) {
    const { stdout } = await exec(
      'dbus-send',
      [
        '--session',
        '--print-reply',
        '--dest=org.freedesktop.DBus',
        '/org/freedesktop/DBus',
        'org.freedesktop.DBus.NameHasOwner',
        `string:${name}`,
      ],
      { env },
    )
    if (stdout.includes('true') === owned) return
    if (Date.now() > deadline) throw new Error(`the secret service did not ${owned ? 'start' : 'stop'}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

/** Whether nothing listens on this loopback port (the shell's front end is built for the stand-in on 8080). */
export function portFree(port) {
  return new Promise((resolve) => {
    const server = net.createServer()
    server.once('error', () => resolve(false))
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)))
  })
}

const OWNER_PHONE = '+85512345678'

/**
 * Signs a demo user in on the shell's sign-in page (the team's owner unless another's
 * phone is given), with the stand-in's current code.
 */
export async function signIn(shell, service, phone = OWNER_PHONE) {
  const national = phone.replace(/^\+855/, '')
  await shell.waitForBridge()
  // Generous waits: two sanitizer-built shells may be starting at once on a busy machine.
  await shell.waitFor('return !!document.querySelector(\'input[type="tel"]\')', {
    message: 'the sign-in page',
    timeoutMs: 30000,
  })
  await shell.driver.findElement(By.css('input[type="tel"]')).sendKeys(national)
  await shell.click(By.xpath('//button[normalize-space()="Next"]'))
  await shell.waitFor('return !!document.querySelector(\'input[autocomplete="one-time-code"]\')', {
    message: 'the code step',
    timeoutMs: 30000,
  })
  await shell.driver
    .findElement(By.css('input[autocomplete="one-time-code"]'))
    .sendKeys(await freshCode(service, phone))
  await shell.click(By.xpath('//button[normalize-space()="Verify"]'))
}

/** Waits until `fn()` (in the test) resolves to a truthy value; returns it. */
export async function poll(what, fn, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    const value = await fn()
    if (value) return value
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 50))
  }
}

/**
 * dunst as the desktop's notification server on the test's session bus, its notifications
 * kept until dismissed; `global` adds lines to its [global] section. stop() ends it and
 * removes its configuration.
 */
export async function startDunst(global = '') {
  const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'orvendal-dunst-'))
  const config = path.join(dir, 'dunstrc')
  await fs.writeFile(
    config,
    `[global]\n    idle_threshold = 0\n${global}` +
      '[urgency_low]\n    timeout = 0\n[urgency_normal]\n    timeout = 0\n[urgency_critical]\n    timeout = 0\n',
  )
  const dunst = spawn('dunst', ['-conf', config], { stdio: 'ignore' })
  const exited = new Promise((resolve) => dunst.once('exit', resolve))
  const stop = async () => {
    if (dunst.exitCode === null && dunst.signalCode === null) dunst.kill('SIGTERM')
    const timer = setTimeout(() => dunst.kill('SIGKILL'), 3000)
    await exited
    clearTimeout(timer)
    await fs.rm(dir, { recursive: true, force: true })
  }
  // Ask the bus without activating anything: a second, activated dunst would race this one.
  const ownerAsk = [
    '--session',
    '--print-reply=literal',
    '--dest=org.freedesktop.DBus',
    '/org/freedesktop/DBus',
    'org.freedesktop.DBus.NameHasOwner',
    'string:org.freedesktop.Notifications',
  ]
  try {
    await poll('dunst on the bus', async () => (await exec('dbus-send', ownerAsk)).stdout.includes('true'))
  } catch (e) {
    await stop()
    throw e
  }
  return { stop }
}

/** Runs xdotool on the test display; its output, or '' when a search matched nothing. */
export async function xdotool(...args) {
  try {
    return (await exec('xdotool', args)).stdout.trim()
  } catch (e) {
    return e.code === 1 ? '' : Promise.reject(e) // "search" exits 1 when nothing matches
  }
}

/**
 * A shell with its own profile and secret service, signed in as the demo team's owner
 * against `service` and showing the team's rooms; stop() ends all three.
 */
export async function startSignedInShell(service) {
  const profile = await makeProfile()
  const keyring = await startKeyring(profile.env)
  let shell
  const stop = async () => {
    await shell?.stop()
    keyring.kill()
    await profile.remove()
  }
  try {
    shell = await startShell({ profile })
    await signIn(shell, service)
    await shell.waitFor('return !!document.querySelector(\'nav[aria-label="Channels"] button\')', {
      message: "the team's rooms",
      timeoutMs: 30000,
    })
  } catch (e) {
    await stop()
    throw e
  }
  return { shell, stop }
}

async function mainWindowId() {
  const ids = (await xdotool('search', '--onlyvisible', '--classname', '^orvendal$')).split('\n')
  for (const id of ids.filter(Boolean)) if ((await xdotool('getwindowname', id)) === 'Orvendal') return id
  return ''
}

/**
 * Saves what the X server shows of the shell's main window as a PNG at `file`: the
 * driver's own screenshot never answers in some states of the web view.
 */
export async function windowShot(file) {
  const id = await poll('the main window', mainWindowId, 15000)
  await exec(path.join(path.dirname(shellBinary()), 'x11_window_shot'), [id, file]) // built beside the shell
}

/**
 * The steps a screenshot script takes in the shell: wait for fonts and layout, go to a
 * route, wait for an element to show or go, press Escape, and save the window as
 * `<outDir>/<name>.png`.
 */
export function screenshotSteps(shell, outDir) {
  const settle = (ms = 400) =>
    shell.driver.executeAsyncScript(`const done = arguments[0];
    document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, ${ms}))))`)
  return {
    settle,
    go: (route) =>
      shell.script(`history.pushState({}, "", ${JSON.stringify(route)}); dispatchEvent(new PopStateEvent("popstate"))`),
    shown: (css, message, timeoutMs = 20000) =>
      shell.waitFor(`return !!document.querySelector(${JSON.stringify(css)})`, { message, timeoutMs }),
    gone: (css, message) => shell.waitFor(`return !document.querySelector(${JSON.stringify(css)})`, { message }),
    escape: () => shell.driver.actions().sendKeys('\uE00C').perform(),
    shot: async (name) => {
      await settle()
      const file = path.join(outDir, `${name}.png`)
      await windowShot(file)
      console.log(file)
    },
  }
}

/**
 * Drags `files` from another application's window (a GTK drag source of "text/uri-list"
 * at the screen's corner) onto the shell's window, with the mouse, and lets go over the
 * point (x, y) of the screen, which lies on the shell's window (moved to x = 200).
 */
// `over`, when given, is asked until the page shows that the drag is over it (a loaded
// machine may take longer than the steps' pauses to deliver the motion); the button
// is let go only then.
export async function dragOntoShell(files, { x = 500, y = 320, over = null } = {}) {
  const tool = path.join(path.dirname(shellBinary()), 'x11_drag_source') // built beside the shell
  const source = spawn(tool, files, { stdio: 'ignore', env: process.env })
  try {
    const sourceId = await poll(
      'the drag source',
      async () => (await xdotool('search', '--onlyvisible', '--name', '^drag-source$')).split('\n')[0],
      15000,
    )
    await xdotool('windowmove', sourceId, '0', '0')
    const target = await poll('the main window', mainWindowId, 15000)
    await xdotool('windowmove', target, '200', '0')
    await new Promise((r) => setTimeout(r, 300))
    await xdotool('mousemove', '60', '60', 'mousedown', '1')
    const steps = [
      [70, 70],
      [90, 80],
      [150, 120],
      [300, 200],
      [(300 + x) / 2, (200 + y) / 2],
      [x, y],
    ]
    for (const [px, py] of steps) {
      await xdotool('mousemove', String(Math.round(px)), String(Math.round(py)))
      await new Promise((r) => setTimeout(r, 150))
    }
    await new Promise((r) => setTimeout(r, 500))
    if (over) {
      // A pixel back and forth keeps the drag's motion coming while the page catches up.
      let nudge = 0
      await poll(
        'the page to show the drag over it',
        async () => {
          await xdotool('mousemove', String(x + (nudge++ % 2)), String(y))
          return await over()
        },
        15000,
      )
    }
    await xdotool('mouseup', '1')
    await new Promise((r) => setTimeout(r, 300))
  } finally {
    source.kill('SIGTERM')
  }
}
