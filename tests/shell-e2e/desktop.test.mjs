// Single instance, tray, close-to-tray and notify_message, on the real binary under
// a private X server and session bus: trayer hosts the tray icon, xdotool clicks
// and types, dunst shows the notifications and dunstctl clicks or dismisses them.
import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import fs from 'node:fs/promises'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { promisify } from 'node:util'

import { makeProfile, poll, runShellProcess, sharedShell, shellBinary, startDunst, xdotool } from './harness.mjs'

const exec = promisify(execFile)
// A sanitizer build starting beside other tests can take a while to show its window.
const startupMs = 30000
const closeRequestTool = path.join(path.dirname(shellBinary()), 'x11_close_request') // built beside the shell

// The shell's visible windows are of class "orvendal" (the main window, named
// "Orvendal", and an open menu); the tray icon's window is of class "main" (its id).
const visibleShellWindows = async () =>
  (await xdotool('search', '--onlyvisible', '--classname', '^orvendal$')).split('\n').filter(Boolean)
const trayIconId = () => xdotool('search', '--onlyvisible', '--classname', '^main$')
async function mainWindowId() {
  for (const id of await visibleShellWindows()) if ((await xdotool('getwindowname', id)) === 'Orvendal') return id
  return ''
}

async function closeMainWindow() {
  const id = await poll('the main window', mainWindowId)
  await exec(closeRequestTool, [id])
  await poll('the window to hide', async () => !(await mainWindowId()))
}

async function clickTray(button) {
  const icon = await poll('the tray icon', trayIconId)
  await exec('xdotool', ['mousemove', '--window', icon, '4', '4', 'click', String(button)])
}

// Right-clicks the icon, waits for the menu and picks the n-th item with the keyboard.
// The right click itself must not show the (hidden) window.
async function pickTrayItem(n) {
  // The menu is a visible shell window other than the main one. The last pick's menu
  // may still be mapped for a moment: wait until it is gone, or its window would count.
  const menus = async () => {
    const ids = []
    for (const id of await visibleShellWindows()) if ((await xdotool('getwindowname', id)) !== 'Orvendal') ids.push(id)
    return ids
  }
  await poll('the last menu to close', async () => (await menus()).length === 0)
  const menuShown = async () => (await menus()).length > 0
  // On a loaded machine a click that comes while the icon is still being mapped again is
  // lost; click again while no menu is up rather than waiting for a menu that never comes.
  for (let attempt = 1; ; attempt++) {
    await clickTray(3)
    try {
      await poll('the tray menu', menuShown, 5000)
      break
    } catch (e) {
      if (attempt === 4) throw e
    }
  }
  assert.equal(await mainWindowId(), '', 'the right click showed the window')
  await exec('xdotool', ['key', ...Array(n).fill('Down'), 'Return'])
}

function track(child) {
  child.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })))
  return child
}

const spawnShell = (env, args = []) => track(spawn(shellBinary(), args, { env, stdio: 'ignore' }))

async function stopChild(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM')
  const timer = setTimeout(() => child.kill('SIGKILL'), 3000)
  await child.exited
  clearTimeout(timer)
}

const helpers = []

before(async () => {
  helpers.push(
    track(
      spawn(
        'trayer',
        [
          '--edge',
          'top',
          '--align',
          'left',
          '--widthtype',
          'pixel',
          '--width',
          '64',
          '--heighttype',
          'pixel',
          '--height',
          '32',
        ],
        { stdio: 'ignore' },
      ),
    ),
  )
  // Notifications never time out, are listed oldest first, and take markup.
  const dunst = await startDunst('    markup = full\n    sort = no\n')
  helpers.push({ stop: dunst.stop })
})

after(async () => {
  await Promise.all(helpers.map((h) => (h.stop ? h.stop() : stopChild(h))))
})

describe('single instance and tray', () => {
  test('a second launch brings the first back; the tray shows, opens its menu and quits', async () => {
    const profile = await makeProfile()
    const first = spawnShell(profile.env)
    let relaunched
    try {
      await poll('the main window', mainWindowId, startupMs)

      // Close hides; a second launch (arguments with "|" and an empty one) exits 0 and shows it.
      await closeMainWindow()
      assert.equal(first.exitCode, null, 'closing does not end the process')
      const second = await runShellProcess({ env: profile.env, args: ['a|b', ''] })
      assert.equal(second.code, 0, second.stderr)
      await poll('the window back after a second launch', mainWindowId)

      // A left click on the icon shows the hidden window.
      await closeMainWindow()
      await clickTray(1)
      await poll('the window back after a left click', mainWindowId)

      // A right click opens the menu without showing the window; its first item is "Open".
      await closeMainWindow()
      await pickTrayItem(1)
      await poll('the window back after "Open Orvendal"', mainWindowId)

      // The second item quits with 0, also while the window is hidden.
      await closeMainWindow()
      await pickTrayItem(2)
      assert.deepEqual(await first.exited, { code: 0, signal: null })

      // The lock and socket were released: the next launch is the first again.
      relaunched = spawnShell(profile.env)
      await poll('the relaunched window', mainWindowId, startupMs)
      const third = await runShellProcess({ env: profile.env })
      assert.equal(third.code, 0, third.stderr)
      assert.equal(relaunched.exitCode, null)
    } finally {
      await stopChild(first)
      if (relaunched) await stopChild(relaunched)
      await profile.remove()
    }
  })
})

describe('page while hidden, and notify_message', () => {
  const shell = sharedShell({}, async (session) => {
    // Collects "notification-clicked" payloads and counts timer ticks.
    await session.script(`
      window.__clicked = []; window.__ticks = 0;
      setInterval(() => { window.__ticks += 1 }, 20);
      const id = window.__ORVENDAL_SHELL__.callback((e) => window.__clicked.push(e.payload), false);
      window.__listening = window.__ORVENDAL_SHELL__.invoke('plugin:event|listen',
        { event: 'notification-clicked', target: { kind: 'Any' }, handler: id });`)
    await session.waitFor('return window.__listening.then(() => true)', { message: 'the event listener' })
  })

  const clicked = () => shell.script('return window.__clicked')
  const displayed = async () => Number((await exec('dunstctl', ['count', 'displayed'])).stdout)

  test('closing hides the window and the page keeps running', async () => {
    await poll('the main window', mainWindowId, startupMs)
    await closeMainWindow()
    const ticks = await shell.script('return window.__ticks')
    await shell.waitFor(`return window.__ticks > ${ticks + 5}`, { message: 'timers while hidden' })
    await clickTray(1)
    await poll('the window back', mainWindowId)
  })

  test('a click emits its own target and shows the window; a dismissal emits nothing', async () => {
    const first = { channelId: 'c1', messageId: 'm1' }
    const second = { channelId: 'c2', messageId: 'm2', threadRootId: 'r2' }
    assert.deepEqual(
      await shell.invoke('notify_message', { title: 'R&D <1>', body: '<b>one</b> & more', target: first }),
      { ok: null },
    )
    await poll('the first notification', async () => (await displayed()) === 1)
    assert.deepEqual(await shell.invoke('notify_message', { title: 'Second', body: 'two', target: second }), {
      ok: null,
    })
    await poll('both notifications', async () => (await displayed()) === 2)

    await closeMainWindow()
    await exec('dunstctl', ['action', '0']) // the older one
    await poll('the click event', async () => (await clicked()).length === 1)
    assert.deepEqual(await clicked(), [first])
    await poll('the window back after the click', mainWindowId)

    // Dismiss both (the clicked one answered already; the second's dismissal emits nothing).
    await exec('dunstctl', ['close'])
    await exec('dunstctl', ['close'])
    await poll('no notification left', async () => (await displayed()) === 0)

    // Empty texts still show; a target that is a number comes back unchanged. Its
    // event arriving after the dismissal shows that the dismissal added none.
    assert.deepEqual(await shell.invoke('notify_message', { title: '', body: '', target: 7 }), { ok: null })
    await poll('the empty notification', async () => (await displayed()) === 1)
    await exec('dunstctl', ['action', '0'])
    await poll('the second click event', async () => (await clicked()).length === 2)
    assert.deepEqual(await clicked(), [first, 7])
    await exec('dunstctl', ['close'])

    // What the server received: the title as plain text, the body's markup escaped,
    // and the library's default identity (the program's name) for a build that is not packaged.
    const history = JSON.parse((await exec('dunstctl', ['history'])).stdout).data[0]
    const sent = history.find((n) => n.summary.data === 'R&D <1>')
    assert.ok(sent, JSON.stringify(history))
    assert.equal(sent.body.data, '&lt;b&gt;one&lt;/b&gt; &amp; more')
    assert.equal(sent.appname.data, 'orvendal')
  })

  test('arguments are checked before anything is shown', async () => {
    const cases = [
      [{ title: 5, body: '', target: 1 }, 'title'],
      [{ body: '', target: 1 }, 'title'],
      [{ title: '', body: null, target: 1 }, 'body'],
      [{ title: '', body: '' }, 'target'],
    ]
    for (const [args, name] of cases) {
      const r = await shell.invoke('notify_message', args)
      assert.match(
        r.err ?? '',
        new RegExp(`\`${name}\`.*notify_message|notify_message.*\`${name}\``),
        JSON.stringify(args),
      )
    }
    assert.equal(await displayed(), 0)
  })
})

describe('start-up, and its failures', () => {
  const withoutDisplay = (env) => {
    const { DISPLAY, WAYLAND_DISPLAY, ...rest } = env
    void DISPLAY
    void WAYLAND_DISPLAY
    return rest
  }

  test('no display ends with the start-up failure code, not GTK’s own exit', async () => {
    const profile = await makeProfile()
    try {
      const r = await runShellProcess({ env: withoutDisplay(profile.env), timeoutMs: 60000 })
      assert.equal(r.code, 101, r.stderr)
      assert.match(r.stderr, /no display/)
    } finally {
      await profile.remove()
    }
  })

  test('the shipped executable does not let a WebDriver drive it', async () => {
    const profile = await makeProfile()
    try {
      const shipped = path.join(path.dirname(shellBinary()), 'orvendal')
      const r = await runShellProcess({
        binary: shipped,
        args: ['--automation'],
        env: withoutDisplay(profile.env),
        timeoutMs: 60000,
      })
      assert.match(r.stderr, /--automation is only accepted by test builds/)
    } finally {
      await profile.remove()
    }
  })

  test('an instance lock that cannot be taken lets the program start and leaves the socket alone', async () => {
    const profile = await makeProfile()
    let shell
    try {
      // The lock's name is taken by a folder: it cannot be opened for writing.
      await fs.mkdir(path.join(profile.dirs.runtime, 'com.orvendal.app-sim'))
      const socket = path.join(profile.dirs.runtime, 'com.orvendal.app-siw')
      await fs.writeFile(socket, 'a live instance')
      assert.equal(await mainWindowId(), '', 'no other shell shows its window')
      shell = spawnShell(profile.env)
      await poll('the main window without the lock', mainWindowId, startupMs)
      assert.equal(shell.exitCode, null)
      assert.equal(await fs.readFile(socket, 'utf8'), 'a live instance')
    } finally {
      if (shell) await stopChild(shell)
      await profile.remove()
    }
  })
})
