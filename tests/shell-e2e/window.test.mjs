// The window settings as the desktop sees them: zoom hot keys (off in the shipped
// configuration) and the window-manager functions a window gives up. The test
// executable switches settings with --test-window=...; xdotool types, xprop reads
// the hints the window manager would get.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { after, before, describe, test } from 'node:test'
import { promisify } from 'node:util'

import { startShell } from './harness.mjs'

const exec = promisify(execFile)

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
    });`)
  return shell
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

  test('the window keeps every window-manager function', async () => {
    assert.equal(await motifFunctions(), null)
  })
})

describe('window settings switched on and off', () => {
  let shell
  before(async () => {
    shell = await launch('zoom-hotkeys,no-maximize,no-minimize')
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

  test('maximize and minimize are taken from the window manager', async () => {
    const MWM_FUNC_ALL = 1
    const MWM_FUNC_MINIMIZE = 8
    const MWM_FUNC_MAXIMIZE = 16
    assert.equal(await motifFunctions(), MWM_FUNC_ALL | MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE)
  })
})
