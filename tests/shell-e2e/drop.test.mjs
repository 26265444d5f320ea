// Files dropped on the shell's window from another application's window: a real
// drag (a GTK drag source of "text/uri-list" moved by xdotool onto the window)
// reaches the page as a drop of URIs without files, the shell's drop event names their paths,
// and the fs commands read those files until the next drop, never before.
import assert from 'node:assert/strict'
import fs from 'node:fs/promises'
import os from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'

import { dragOntoShell, poll, sharedShell } from './harness.mjs'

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
  const [domDrop] = await poll('the page drop', () =>
    shell.script('return window.__domDrops.length && window.__domDrops'),
  )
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
