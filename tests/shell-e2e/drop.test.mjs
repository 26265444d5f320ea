// Files dropped on the shell's window from another application's window: a real
// drag (a GTK drag source of "text/uri-list" moved by xdotool onto the window)
// reaches the page as a drop of URIs without files, the shell's drop event names their paths,
// and the fs commands read those files until the next drop, never before.
import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import fs from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { promisify } from 'node:util'

import { sharedShell, shellBinary } from './harness.mjs'

const exec = promisify(execFile)
const dragSourceTool = path.join(path.dirname(shellBinary()), 'x11_drag_source') // built beside the shell

const shell = sharedShell({}, async (s) => {
  // The page's side of a drop, as the conversation screen sees it.
  await s.driver.executeAsyncScript(`
    const done = arguments[0]
    window.__drops = []
    window.__domDrops = []
    const id = window.__ORVENDAL_SHELL__.callback((e) => window.__drops.push(e.payload))
    document.addEventListener('dragover', (e) => e.preventDefault())
    document.addEventListener('drop', (e) => {
      e.preventDefault()
      window.__domDrops.push({ types: [...e.dataTransfer.types], files: e.dataTransfer.files.length })
    })
    window.__ORVENDAL_SHELL__
      .invoke('plugin:event|listen', { event: 'window-files-dropped', target: { kind: 'Any' }, handler: id })
      .then(() => done(), (e) => done(String(e)))`)
})

let home
before(async () => {
  home = await fs.mkdtemp(path.join(os.tmpdir(), 'orvendal-drop-'))
})
after(async () => {
  if (home) await fs.rm(home, { recursive: true, force: true })
})

async function xdotool(...args) {
  return (await exec('xdotool', args)).stdout.trim()
}

async function poll(what, fn, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    const value = await fn()
    if (value) return value
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

async function mainWindowId() {
  const ids = (await xdotool('search', '--onlyvisible', '--classname', '^orvendal$').catch(() => '')).split('\n')
  for (const id of ids.filter(Boolean)) if ((await xdotool('getwindowname', id)) === 'Orvendal') return id
  return ''
}

/** Drags `files` from a window at the screen's corner onto the shell's window and lets go. */
async function dragOntoShell(files) {
  const source = spawn(dragSourceTool, files, { stdio: 'ignore', env: process.env })
  try {
    const sourceId = await poll('the drag source', async () =>
      (await xdotool('search', '--onlyvisible', '--name', '^drag-source$').catch(() => '')).split('\n')[0],
    )
    await xdotool('windowmove', sourceId, '0', '0')
    const target = await poll('the main window', mainWindowId)
    await xdotool('windowmove', target, '200', '0')
    await new Promise((r) => setTimeout(r, 300))
    await xdotool('mousemove', '60', '60', 'mousedown', '1')
    for (const [x, y] of [[70, 70], [90, 80], [150, 120], [300, 200], [450, 300], [500, 320]]) {
      await xdotool('mousemove', String(x), String(y))
      await new Promise((r) => setTimeout(r, 150))
    }
    await new Promise((r) => setTimeout(r, 500))
    await xdotool('mouseup', '1')
    await new Promise((r) => setTimeout(r, 300))
  } finally {
    source.kill('SIGTERM')
  }
}

const readFile = (p) => shell.invoke('plugin:fs|read_file', { path: p, options: {} })

test('a file dragged from another window reaches the page with its path, readable until the next drop', async () => {
  const photo = path.join(home, 'beach.png')
  const notes = path.join(home, 'notes.txt')
  await fs.writeFile(photo, Buffer.from([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]))
  await fs.writeFile(notes, 'minutes')
  assert.ok('err' in (await readFile(photo)), 'a file outside the scope is refused before it is dropped')

  await dragOntoShell([photo])
  const [entries] = await poll('the drop event', () => shell.script('return window.__drops.length && window.__drops'))
  assert.deepEqual(entries, [{ path: photo, name: 'beach.png', isDirectory: false, size: 7 }])
  const [domDrop] = await poll('the page drop', () => shell.script('return window.__domDrops.length && window.__domDrops'))
  // The web view hands the page the drag's URIs and no files: the bytes come through the shell.
  assert.deepEqual(domDrop, { types: ['text/uri-list', 'text/html'], files: 0 })
  const read = await readFile(photo)
  assert.deepEqual(read.ok?.bytes, [0x89, 0x50, 0x4e, 0x47, 1, 2, 3])
  assert.ok('err' in (await shell.invoke('plugin:fs|write_file', { path: photo, data: [1], options: {} })))

  await dragOntoShell([notes])
  await poll('the second drop event', () => shell.script('return window.__drops.length === 2'))
  assert.ok('ok' in (await readFile(notes)))
  assert.ok('err' in (await readFile(photo)), 'the first drop is no longer readable')
})
