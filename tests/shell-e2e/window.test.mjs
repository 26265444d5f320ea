// The window settings as the desktop sees them: zoom hot keys (off in the shipped
// configuration), who takes dropped files, and the window-manager functions a
// window gives up. The test executable switches settings with --test-window=...;
// xdotool types and drags, xprop reads the hints a window manager would get, and
// drag_file (built beside the shell) is the file manager a file is dragged from.
import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import fs from 'node:fs/promises'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { promisify } from 'node:util'

import { shellBinary, startShell } from './harness.mjs'

const exec = promisify(execFile)
const dragTool = path.join(path.dirname(shellBinary()), 'drag_file')

async function mainWindowId() {
  const deadline = Date.now() + 30000
  for (;;) {
    const found = await exec('xdotool', ['search', '--onlyvisible', '--name', '^Orvendal$']).then(
      (r) => r.stdout.trim().split('\n')[0],
      () => '',
    )
    if (found) return found
    if (Date.now() > deadline) throw new Error('the main window did not show')
    await new Promise((r) => setTimeout(r, 100))
  }
}

// Types `keys` into the main window and waits until the page has seen a marker key
// typed after them, so whatever the keys did has happened by then.
async function type(shell, ...keys) {
  const id = await mainWindowId()
  await shell.script('window.__marker = false')
  await exec('xdotool', ['windowfocus', '--sync', id])
  await exec('xdotool', ['key', '--clearmodifiers', ...keys, 'F9'])
  await shell.waitFor('return window.__marker', { message: 'the keys to arrive' })
}

async function launch(settings) {
  const shell = await startShell({ args: settings ? [`--test-window=${settings}`] : [] })
  await shell.waitForBridge()
  // The page notes the keys it receives, and F9 as the marker.
  await shell.script(`
    window.__keys = [];
    addEventListener('keydown', (e) => {
      if (e.key === 'F9') window.__marker = true;
      else if (e.ctrlKey && !['Control', 'Shift'].includes(e.key)) window.__keys.push(e.key);
    });
    window.__drops = [];
    addEventListener('dragover', (e) => e.preventDefault());
    addEventListener('drop', (e) => {
      e.preventDefault();
      window.__drops.push([...e.dataTransfer.types])
    });`)
  return shell
}

// Drags a file from a window beside the shell's onto the middle of the shell's
// window; resolves with what the drag source heard: "dropped" or "refused".
async function dragFileOntoWindow(shell) {
  const file = path.join(shell.dirs.home, 'note.txt')
  await fs.writeFile(file, 'a note')
  const source = spawn(dragTool, [file, '1400', '100'], { stdio: ['ignore', 'pipe', 'inherit'] })
  let heard = ''
  source.stdout.on('data', (d) => (heard += d))
  const ended = new Promise((resolve) => source.once('exit', resolve))
  try {
    await until(() => heard.includes('ready'), 'the drag source')
    const pause = () => new Promise((r) => setTimeout(r, 50))
    await exec('xdotool', ['mousemove', '1450', '150', 'mousedown', '1'])
    for (const x of [1440, 1420, 1380, 1200, 1000, 800, 600]) {
      await exec('xdotool', ['mousemove', String(x), '300'])
      await pause()
    }
    await exec('xdotool', ['mouseup', '1'])
    await until(() => /dropped|refused/.test(heard), 'the end of the drag')
    return heard.match(/dropped|refused/)[0]
  } finally {
    source.kill()
    await ended
  }
}

async function until(condition, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 50))
  }
}

const width = (shell) => shell.script('return window.innerWidth')

async function motifFunctions() {
  const { stdout } = await exec('xprop', ['-id', await mainWindowId(), '_MOTIF_WM_HINTS'])
  // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = flags, functions, decorations, ..." or "not found."
  const values = stdout
    .split('=')[1]
    ?.split(',')
    .map((v) => Number(v.trim()))
  return values && values[0] & 1 ? values[1] : null // flag 1: the functions field counts
}

describe('the shipped window settings', () => {
  let shell
  before(async () => {
    shell = await launch()
  })
  after(() => shell?.stop())

  test('zoom hot keys do nothing and reach the page', async () => {
    const before = await width(shell)
    await type(shell, 'ctrl+plus', 'ctrl+minus', 'ctrl+minus')
    assert.equal(await width(shell), before)
    assert.deepEqual(await shell.script('return window.__keys'), ['+', '-', '-'])
  })

  test('a dropped file reaches the page as a drop event', async () => {
    assert.equal(await dragFileOntoWindow(shell), 'dropped')
    await shell.waitFor('return window.__drops.length > 0', { message: 'the drop event' })
    // WebKitGTK hands a page of our scheme the dropped item's types, not the file itself.
    const drops = await shell.script('return window.__drops')
    assert.equal(drops.length, 1)
    assert.ok(drops[0].includes('text/uri-list'), JSON.stringify(drops))
    assert.equal(await shell.script('return location.href'), 'orvendal://localhost/')
  })

  test('the window keeps every window-manager function', async () => {
    assert.equal(await motifFunctions(), null)
  })
})

describe('window settings switched on and off', () => {
  let shell
  before(async () => {
    shell = await launch('zoom-hotkeys,drag-drop,no-maximize,no-minimize')
  })
  after(() => shell?.stop())

  test('Ctrl with plus, minus and 0 zoom the page and are not the page’s keys', async () => {
    const normal = await width(shell)
    await type(shell, 'ctrl+plus')
    const larger = await width(shell)
    assert.ok(Math.abs(larger - normal / 1.1) <= 2, `zoomed in: ${normal} -> ${larger}`)
    await type(shell, 'ctrl+minus', 'ctrl+minus')
    const smaller = await width(shell)
    assert.ok(Math.abs(smaller - normal / 0.9) <= 2, `zoomed out: ${normal} -> ${smaller}`)
    await type(shell, 'ctrl+0')
    assert.equal(await width(shell), normal)
    assert.deepEqual(await shell.script('return window.__keys'), [])
  })

  test('with the shell taking drops itself, the page gets none', async () => {
    assert.equal(await dragFileOntoWindow(shell), 'refused')
    assert.deepEqual(await shell.script('return window.__drops'), [])
  })

  test('maximize and minimize are taken from the window manager', async () => {
    const MWM_FUNC_ALL = 1
    const MWM_FUNC_MINIMIZE = 8
    const MWM_FUNC_MAXIMIZE = 16
    assert.equal(await motifFunctions(), MWM_FUNC_ALL | MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE)
  })
})
