// The data and system plugins from the real page in the real shell: the cache
// database, the file commands with a binary body, a download with its progress
// channel from a loopback server, the secret store's fallback, the opener's scope
// and the page's replaced Notification object.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { existsSync } from 'node:fs'
import fs from 'node:fs/promises'
import http from 'node:http'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { promisify } from 'node:util'

import { makeProfile, startKeyring, startShell } from './harness.mjs'

const payload = Buffer.alloc(300 * 1024, 'x')
const exec = promisify(execFile)

async function xdotool(...args) {
  try {
    return (await exec('xdotool', args)).stdout.trim()
  } catch (e) {
    return e.code === 1 ? '' : Promise.reject(e) // "search" exits 1 when nothing matches
  }
}

describe('plugins in the shell', () => {
  let shell
  let server
  let baseUrl
  let profile
  let keyring

  before(async () => {
    server = http.createServer((req, res) => {
      if (req.url === '/file.bin') {
        res.writeHead(200, { 'Content-Length': payload.length })
        res.end(payload)
      } else if (req.url === '/endless.bin') {
        // No length, and no end: only the client can stop it.
        res.writeHead(200)
        const more = () => {
          while (res.write(payload)) if (res.destroyed) return
        }
        res.on('drain', more)
        res.on('close', () => res.off('drain', more))
        more()
      } else {
        res.writeHead(404)
        res.end('missing')
      }
    })
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
    baseUrl = `http://127.0.0.1:${server.address().port}`
    profile = await makeProfile()
    keyring = await startKeyring(profile.env)
    shell = await startShell({ profile })
    await shell.waitForBridge()
  })

  after(async () => {
    await shell?.stop()
    keyring?.kill()
    await profile?.remove()
    await new Promise((resolve) => server?.close(resolve))
  })

  const appData = () => path.join(shell.dirs.data, 'com.orvendal.app')

  test('the cache database keeps rows in the config folder', async () => {
    const db = await shell.invokeOk('plugin:sql|load', { db: 'sqlite:orvendal_cache.db' })
    assert.equal(db, 'sqlite:orvendal_cache.db')
    await shell.invokeOk('plugin:sql|execute', { db, query: 'CREATE TABLE m (id TEXT, n INTEGER, b BLOB)', values: [] })
    const done = await shell.invokeOk('plugin:sql|execute', {
      db,
      query: "INSERT INTO m VALUES (?, ?, x'0102'), (?, ?, NULL)",
      values: ['a', 9007199254740993n.toString(), 'b', 2],
    })
    assert.deepEqual(done, [2, 2])
    const rows = await shell.invokeOk('plugin:sql|select', { db, query: 'SELECT * FROM m ORDER BY id', values: [] })
    assert.deepEqual(rows, [
      { id: 'a', n: '9007199254740993', b: [1, 2] },
      { id: 'b', n: 2, b: null },
    ])
    const bad = await shell.invoke('plugin:sql|select', { db, query: 'SELECT * FROM nope', values: [] })
    assert.equal(bad.err, 'no such table: nope')
    assert.ok((await shell.invoke('plugin:sql|load', { db: 'sqlite:../x.db' })).err)
    await shell.invokeOk('plugin:sql|close', {})
    assert.ok(existsSync(path.join(shell.dirs.config, 'com.orvendal.app', 'orvendal_cache.db')))
  })

  test('large answers reach the page as the same rows, bytes and errors', async () => {
    const size = 1024 * 1024 + 77
    const dir = path.join(appData(), 'orvendal/downloads')
    await fs.mkdir(dir, { recursive: true })
    await fs.writeFile(path.join(dir, 'large.bin'), Buffer.from(Array.from({ length: size }, (_, i) => (i * 7) % 251)))
    const r = await shell.driver.executeAsyncScript(
      `const [size, done] = arguments;
       const invoke = window.__ORVENDAL_SHELL__.invoke;
       (async () => {
         const db = await invoke('plugin:sql|load', { db: 'sqlite:large.db' });
         await invoke('plugin:sql|execute', { db, query: 'CREATE TABLE t (id INTEGER, body TEXT)', values: [] });
         const bodies = Array.from({ length: 300 }, (_, i) =>
           i % 3 === 0 ? 'line ' + i + ' 👍 café "quoted" \\ tab\t' : i % 3 === 1 ? 'ខ្មែរ'.repeat(20) : 'x'.repeat(i));
         const values = bodies.flatMap((b, i) => [i, b]);
         await invoke('plugin:sql|execute', { db, query: 'INSERT INTO t VALUES ' + bodies.map(() => '(?, ?)').join(', '), values });
         const rows = await invoke('plugin:sql|select', { db, query: 'SELECT id, body FROM t ORDER BY id', values: [] });
         const mixed = await invoke('plugin:sql|select', {
           db, query: 'SELECT 1 AS a, 2 AS a, ? AS "__proto__"; SELECT id AS n FROM t WHERE id < 2', values: ['p'] });
         // Calls long enough to go in pieces, with pieces ending at either half of a surrogate pair,
         // and calls whose few characters above U+00FF travel escaped, in one message or in pieces
         // (with the percent signs and escape-like sequences of their text kept as they are).
         const long = [
           ...['x', 'xy'].map((head) => head + '👍'.repeat(5000)),
           ...[1000, 9000].map((n) => 'é'.repeat(n) + '👍 ж "ខ្មែរ" \\\\u2028 \u2028' + 'x'.repeat(n)),
           '100% %41 %u00e9 %25 %%2 % 👍 ' + '%x'.repeat(3000),
         ];
         const echoed = await Promise.all(long.map((v) => invoke('plugin:sql|select', { db, query: 'SELECT ? AS v', values: [v] })));
         const error = await invoke('plugin:sql|select', { db, query: 'SELECT * FROM ' + 'q'.repeat(2000), values: [] })
           .then(() => 'resolved', (e) => e);
         const buf = await invoke('plugin:fs|read_file', { path: 'orvendal/downloads/large.bin', options: { baseDir: 15 } });
         const bytes = new Uint8Array(buf);
         let same = bytes.length === size;
         for (let i = 0; same && i < bytes.length; i++) same = bytes[i] === (i * 7) % 251;
         done({
           rows: rows.every((row, i) => row.id === i && row.body === bodies[i] && Object.keys(row).join() === 'id,body') && rows.length === 300,
           mixed: JSON.stringify(mixed),
           echoed: echoed.every((rows, i) => rows[0].v === long[i]),
           ownProto: Object.getPrototypeOf(mixed[0]) === Object.prototype && Object.keys(mixed[0]).includes('__proto__'),
           error,
           same,
         });
       })().catch((e) => done({ failed: String(e) }));`,
      size,
    )
    assert.equal(r.failed, undefined)
    assert.ok(r.rows, 'rows of text in every script come back unchanged')
    assert.equal(r.mixed, '[{"a":2,"__proto__":"p"},{"n":0},{"n":1}]')
    assert.ok(r.ownProto)
    assert.ok(r.echoed, 'long calls in pieces arrive whole')
    assert.equal(r.error, `no such table: ${'q'.repeat(2000)}`)
    assert.ok(r.same, 'the file arrives byte for byte')
  })

  test('file commands take binary bodies and stay inside the scope', async () => {
    await shell.invokeOk('plugin:fs|mkdir', { path: 'orvendal/downloads', options: { baseDir: 15, recursive: true } })
    const bytes = [0, 1, 2, 254, 255]
    await shell.invokeOk(
      'plugin:fs|write_file',
      { bytes },
      {
        headers: { path: encodeURIComponent('orvendal/downloads/b.bin'), options: JSON.stringify({ baseDir: 15 }) },
      },
    )
    assert.deepEqual([...(await fs.readFile(path.join(appData(), 'orvendal/downloads/b.bin')))], bytes)
    const back = await shell.invokeOk('plugin:fs|read_file', {
      path: 'orvendal/downloads/b.bin',
      options: { baseDir: 15 },
    })
    assert.deepEqual(back.bytes, bytes)
    const refused = await shell.invoke('plugin:fs|read_file', { path: '/etc/hostname' })
    assert.match(refused.err, /^forbidden path/)
  })

  test('a download streams into the scope and reports progress', async () => {
    const target = path.join(appData(), 'orvendal/downloads/file.bin')
    const result = await shell.driver.executeAsyncScript(
      `const [url, filePath, done] = arguments;
       const shell = window.__ORVENDAL_SHELL__;
       const progress = [];
       const id = shell.callback((m) => progress.push(m));
       shell.invoke('plugin:upload|download', { id: 1, url, filePath, headers: {}, onProgress: { __channel: id } })
         .then(() => done({ ok: true, progress }), (e) => done({ err: String(e), progress }));`,
      `${baseUrl}/file.bin`,
      target,
    )
    assert.equal(result.err, undefined)
    assert.equal((await fs.stat(target)).size, payload.length)
    assert.ok(result.progress.length >= 1)
    assert.equal(result.progress.at(-1).progressTotal, payload.length)
    const missing = await shell.invoke('plugin:upload|download', {
      id: 2,
      url: `${baseUrl}/nope`,
      filePath: `${target}.2`,
      headers: {},
    })
    assert.match(missing.err, /404/)
    assert.equal(existsSync(`${target}.2`), false)
  })

  test('a download past the size the page allows is cut and leaves no file', async () => {
    const dir = path.join(appData(), 'orvendal/downloads')
    await fs.mkdir(dir, { recursive: true })
    for (const [name, maxBytes] of [
      ['file.bin', payload.length - 1],
      ['endless.bin', 100 * 1024],
    ]) {
      const filePath = path.join(dir, `cut-${name}`)
      const r = await shell.invoke('plugin:upload|download', {
        id: 3,
        url: `${baseUrl}/${name}`,
        filePath,
        headers: {},
        maxBytes,
      })
      assert.equal(r.err, `download failed: the file is larger than ${maxBytes} bytes`, name)
      assert.equal(existsSync(filePath), false, name)
    }
    assert.deepEqual(
      (await fs.readdir(dir)).filter((n) => n.startsWith('cut-') || n.startsWith('.')),
      [],
    )
  })

  test('tokens round-trip through the desktop secret store', async () => {
    const key = 'orvendal_token'
    assert.equal(await shell.invokeOk('plugin:secrets|get', { key }), null)
    await shell.invokeOk('plugin:secrets|set', { key, value: 'secret-value' })
    assert.equal(await shell.invokeOk('plugin:secrets|get', { key }), 'secret-value')
    await shell.invokeOk('plugin:secrets|delete', { key })
    assert.equal(await shell.invokeOk('plugin:secrets|get', { key }), null)
  })

  test("the opener refuses mail links and the page has the shell's Notification", async () => {
    const r = await shell.invoke('plugin:opener|open_url', { url: 'mailto:someone@example.com' })
    assert.match(r.err, /^Not allowed to open url mailto:/)
    const replaced = await shell.script(
      'return typeof Notification === "function" && typeof Notification.requestPermission === "function" && !/native code/.test(String(Notification))',
    )
    assert.equal(replaced, true)
  })

  test('the save dialog answers the chosen path and lets the file commands write there', async () => {
    const documents = path.join(shell.dirs.home, 'Documents')
    await fs.mkdir(documents, { recursive: true })
    const chosen = path.join(documents, 'report.txt')
    await shell.script(
      `window.__saved = undefined;
       window.__ORVENDAL_SHELL__.invoke('plugin:dialog|save', { options: { title: 'Save report', defaultPath: arguments[0], filters: [{ name: 'TXT', extensions: ['txt'] }] } })
         .then((p) => { window.__saved = { ok: p } }, (e) => { window.__saved = { err: String(e) } })`,
      chosen,
    )
    const findDialog = async () => (await xdotool('search', '--onlyvisible', '--name', '^Save report$')).split('\n')[0]
    const deadline = Date.now() + 10000
    let dialog = await findDialog()
    while (!dialog && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 100))
      dialog = await findDialog()
    }
    assert.ok(dialog, 'the save dialog did not appear')
    await xdotool('windowfocus', '--sync', dialog)
    await xdotool('key', '--window', dialog, 'Return')
    const saved = await shell.waitFor('return window.__saved', { message: 'the dialog answer' })
    assert.deepEqual(saved, { ok: chosen })
    await shell.invokeOk(
      'plugin:fs|write_file',
      { bytes: [104, 105] },
      { headers: { path: encodeURIComponent(chosen) } },
    )
    assert.equal(await fs.readFile(chosen, 'utf8'), 'hi')
    const neighbour = await shell.invoke(
      'plugin:fs|write_file',
      { bytes: [1] },
      { headers: { path: encodeURIComponent(path.join(documents, 'other.txt')) } },
    )
    assert.match(neighbour.err, /^forbidden path/)
  })

  // Last: it reloads the page.
  test('a reloaded page does not start inside the transaction the old page left open', async () => {
    const db = await shell.invokeOk('plugin:sql|load', { db: 'sqlite:reload.db' })
    const exec = (query) => shell.invokeOk('plugin:sql|execute', { db, query, values: [] })
    await exec('CREATE TABLE t (v)')
    await exec('BEGIN IMMEDIATE')
    await exec('INSERT INTO t VALUES (1)')
    await shell.reload()
    assert.equal(await shell.invokeOk('plugin:sql|load', { db }), db)
    for (const query of ['BEGIN IMMEDIATE', 'INSERT INTO t VALUES (2)', 'COMMIT']) await exec(query)
    assert.deepEqual(await shell.invokeOk('plugin:sql|select', { db, query: 'SELECT v FROM t', values: [] }), [{ v: 2 }])
  })
})
