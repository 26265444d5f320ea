// The permission check, the scopes and the core commands from the real page in
// the real shell. Links are opened by a stand-in URL handler that only records
// what it was given; the badge is read off the session bus.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import fs from 'node:fs/promises'
import http from 'node:http'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'

import { makeProfile, repoRoot, startShell } from './harness.mjs'

// A 1 x 1 PNG.
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
)

async function installRecordingUrlHandler(profile) {
  const log = path.join(profile.dirs.home, 'opened.txt')
  const apps = path.join(profile.dirs.data, 'applications')
  await fs.mkdir(apps, { recursive: true })
  await fs.writeFile(
    path.join(apps, 'orvendal-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=sh -c 'printf "%%s\\\\n" "$1" >> ${log}' sh %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;' +
      'x-scheme-handler/ms-settings;x-scheme-handler/x-apple.systempreferences;\n',
  )
  const handlers = ['http', 'https', 'mailto', 'tel', 'ms-settings', 'x-apple.systempreferences'].map(
    (s) => `x-scheme-handler/${s}=orvendal-test-opener.desktop`,
  )
  await fs.writeFile(
    path.join(profile.dirs.config, 'mimeapps.list'),
    `[Default Applications]\n${handlers.join('\n')}\n`,
  )
  return async () => (await fs.readFile(log, 'utf8').catch(() => '')).split('\n').filter(Boolean)
}

async function waitUntil(fn, ms = 5000) {
  const deadline = Date.now() + ms
  for (;;) {
    const v = await fn()
    if (v) return v
    if (Date.now() > deadline) return v
    await new Promise((r) => setTimeout(r, 50))
  }
}

describe('security in the shell', () => {
  let shell
  let profile
  let opened
  let remote
  let remoteUrl
  let remoteRequests = 0

  before(async () => {
    remote = http.createServer((req, res) => {
      remoteRequests += 1
      res.writeHead(200, { 'Content-Type': 'text/html' })
      res.end('<!doctype html><title>remote</title><p>remote page</p>')
    })
    await new Promise((resolve) => remote.listen(0, '127.0.0.1', resolve))
    remoteUrl = `http://127.0.0.1:${remote.address().port}/`
    profile = await makeProfile()
    opened = await installRecordingUrlHandler(profile)
    shell = await startShell({ profile })
    await shell.waitForBridge()
  })

  after(async () => {
    await shell?.stop()
    await profile?.remove()
    await new Promise((resolve) => remote?.close(resolve))
  })

  const appData = () => path.join(profile.dirs.data, 'com.orvendal.app')
  const downloads = () => path.join(appData(), 'orvendal/downloads')

  test('the window commands in the table pass, the others are refused', async () => {
    assert.deepEqual(await shell.invoke('plugin:window|set_focus', { label: 'main' }), { ok: null })
    assert.equal(typeof (await shell.invokeOk('plugin:window|is_focused', { label: 'main' })), 'boolean')
    for (const cmd of ['plugin:window|close', 'plugin:window|hide', 'plugin:fs|no_such', 'plugin:shell|execute']) {
      assert.deepEqual(await shell.invoke(cmd, { label: 'main' }), { err: `${cmd} not allowed` })
    }
    assert.match((await shell.invoke('plugin:menu|popup', {})).err, /not available in this build/)
  })

  test('the opener opens web links only, also from the link interceptor', async () => {
    assert.deepEqual(await shell.invoke('plugin:opener|open_url', { url: 'https://example.invalid/a' }), { ok: null })
    for (const url of [
      'mailto:someone@example.invalid',
      'tel:+4912345',
      'file:///etc/hosts',
      // Settings pages of other systems: on this one any program may have claimed the scheme.
      'ms-settings:notifications',
      'x-apple.systempreferences:com.apple.preference.notifications',
    ]) {
      assert.ok((await shell.invoke('plugin:opener|open_url', { url })).err, url)
    }
    // Clicks on "_blank" links: the page stays, the web link reaches the handler, the mail link nothing.
    const before = await shell.script('return location.href')
    for (const href of ['https://example.invalid/blank', 'mailto:blank@example.invalid']) {
      await shell.script(
        `const a = document.createElement('a'); a.href = arguments[0]; a.target = '_blank'; a.id = 'sec-link';
         a.textContent = 'link'; document.body.appendChild(a);`,
        href,
      )
      await shell.driver.findElement({ id: 'sec-link' }).click()
      await shell.script('document.getElementById("sec-link").remove()')
    }
    assert.equal(await shell.script('return location.href'), before)
    const urls = await waitUntil(async () => {
      const u = await opened()
      return u.length >= 2 ? u : null
    })
    assert.deepEqual(urls, ['https://example.invalid/a', 'https://example.invalid/blank'])
  })

  test('file commands reach the fourteen paths and nothing else', async () => {
    await shell.invokeOk('plugin:fs|mkdir', {
      path: 'orvendal/downloads/sub',
      options: { baseDir: 15, recursive: true },
    })
    const write = (p, bytes) =>
      shell.invoke('plugin:fs|write_file', { bytes }, { headers: { path: encodeURIComponent(p), options: '{}' } })
    const written = await write(path.join(downloads(), 'a.bin'), [1, 2, 3])
    assert.ok(!('err' in written), written.err)
    assert.deepEqual(await fs.readFile(path.join(downloads(), 'a.bin')), Buffer.from([1, 2, 3]))

    const outside = path.join(profile.dirs.home, 'Documents/x.bin')
    await fs.mkdir(path.dirname(outside), { recursive: true })
    await fs.symlink(path.dirname(outside), path.join(downloads(), 'to-docs'))
    for (const p of [
      outside,
      path.join(downloads(), '../../../../Documents/x.bin'),
      path.join(downloads(), 'to-docs/x.bin'),
    ]) {
      const r = await write(p, [9])
      assert.match(r.err ?? '', /forbidden path/, p)
    }
    await assert.rejects(fs.access(outside))
  })

  test('SQL from the page stays inside its own database file', async () => {
    const db = 'sqlite:sec-probe.db'
    assert.equal(await shell.invokeOk('plugin:sql|load', { db }), db)
    const exec = (query) => shell.invoke('plugin:sql|execute', { db, query, values: [] })
    const other = path.join(profile.dirs.home, 'other.db')
    const copy = path.join(profile.dirs.home, 'copy.db')
    for (const query of [
      `ATTACH DATABASE '${other}' AS other`,
      `VACUUM INTO '${copy}'`,
      "SELECT load_extension('/tmp/x.so')",
      'PRAGMA writable_schema = 1',
      "UPDATE sqlite_master SET sql = 'x'",
      // Native pointers through the full-text tokenizer registry, and process-wide folders.
      "SELECT hex(fts3_tokenizer('simple'))",
      "SELECT fts3_tokenizer('simple', x'4141414141414141')",
      `PRAGMA temp_store_directory = '${profile.dirs.home}'`,
    ]) {
      const r = await exec(query)
      assert.ok(r.err, `${query} was refused`)
    }
    await assert.rejects(fs.access(other))
    await assert.rejects(fs.access(copy))
    const bound = await shell.invoke('plugin:sql|select', {
      db,
      query: 'SELECT fts3_tokenizer(?, ?) AS t',
      values: ['simple', 'AAAAAAAA'],
    })
    assert.match(bound.err ?? '', /not authorized/)
    // The table that crashed the shell through a forged tokenizer is made with the real one.
    assert.ok(!('err' in (await exec('CREATE VIRTUAL TABLE v USING fts3(c, tokenize=simple)'))))
    // The page's own statements, a migration's among them, still run.
    assert.ok(!('err' in (await exec('CREATE TABLE t (v); CREATE INDEX t_v ON t (v); INSERT INTO t VALUES (1)'))))
    assert.deepEqual(await shell.invokeOk('plugin:sql|select', { db, query: 'SELECT v FROM t', values: [] }), [
      { v: 1 },
    ])
    assert.equal(await shell.invokeOk('plugin:sql|close', { db }), null)
  })

  test('the asset protocol shows files directly in downloads only', async () => {
    await fs.writeFile(path.join(downloads(), 'dot.png'), png)
    await fs.writeFile(path.join(downloads(), 'sub/dot.png'), png)
    const shows = (file) =>
      shell.driver.executeAsyncScript(
        `const [p, done] = arguments; const img = new Image();
         img.onload = () => done(true); img.onerror = () => done(false);
         img.src = 'asset://localhost/' + p;`,
        file,
      )
    const enc = (p) => encodeURIComponent(p)
    assert.equal(await shows(enc(path.join(downloads(), 'dot.png'))), true)
    assert.equal(await shows(enc(path.join(downloads(), 'sub/dot.png'))), false)
    assert.equal(await shows(enc(path.join(downloads(), 'sub')) + '/%2e%2e/dot.png'), false)
    // The subfolder's file is still the file system's to read.
    const r = await shell.invokeOk('plugin:fs|read_file', {
      path: 'orvendal/downloads/sub/dot.png',
      options: { baseDir: 15 },
    })
    assert.equal(r.bytes.length, png.length)
  })

  test('events, images, badge and identity as the page uses them', async () => {
    const got = await shell.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const b = window.__ORVENDAL_SHELL__;
      const id = b.callback((e) => done(e));
      b.invoke('plugin:event|listen', { event: 'sec-check', target: { kind: 'Any' }, handler: id })
        .then(() => b.invoke('plugin:event|emit', { event: 'sec-check', payload: { n: 7 } }))
        .catch((e) => done({ err: String(e) }));`)
    assert.equal(got.event, 'sec-check')
    assert.deepEqual(got.payload, { n: 7 })

    const monitor = spawn(
      'dbus-monitor',
      ['--session', "type='signal',interface='com.canonical.Unity.LauncherEntry'"],
      {
        env: process.env,
        stdio: ['ignore', 'pipe', 'ignore'],
      },
    )
    let signals = ''
    monitor.stdout.on('data', (d) => (signals += d))
    try {
      await new Promise((r) => setTimeout(r, 300)) // the monitor's match rule is in place
      await shell.invokeOk('plugin:window|set_badge_count', { label: 'main', value: 4 })
      const seen = await waitUntil(
        () => /int64 4/.test(signals) && signals.includes('application://com.orvendal.app.desktop'),
      )
      assert.ok(seen, signals)
    } finally {
      monitor.kill()
    }

    const rid = await shell.invokeOk('plugin:image|new', { rgba: Array(4 * 16 * 16).fill(255), width: 16, height: 16 })
    assert.deepEqual(await shell.invoke('plugin:window|set_overlay_icon', { label: 'main', value: rid }), { ok: null })
    assert.deepEqual(await shell.invoke('plugin:resources|close', { rid }), { ok: null })
    assert.equal(await shell.invokeOk('plugin:path|resolve_directory', { directory: 15 }), appData())
    assert.equal(await shell.invokeOk('plugin:app|identifier', {}), 'com.orvendal.app')
    // The version the updater compares against is the one package.json states.
    const { version } = JSON.parse(await fs.readFile(path.join(repoRoot, 'package.json'), 'utf8'))
    assert.equal(await shell.invokeOk('plugin:app|version', {}), version)
  })

  test('bad input gets an error text and the shell carries on', async () => {
    const cases = [
      ['plugin:image|new', { rgba: [1, 2, 3], width: 1, height: 1 }, /expected 4 values/],
      ['plugin:image|new', { rgba: Array(4 * 4096 * 4).fill(0), width: 4097, height: 4 }, /at most 4096/],
      ['plugin:event|listen', { event: 'x', handler: 'one' }, /invalid args `handler`/],
      ['plugin:event|listen', { handler: 1 }, /invalid args `event`.*missing/],
      ['plugin:path|join', { paths: ['/a', 'b\u0000c'] }, /NUL/],
      ['plugin:fs|read_file', { path: '/etc/passwd' }, /forbidden path/],
      ['plugin:fs|read_file', { path: 'a\u0000b', options: { baseDir: 15 } }, /./],
    ]
    for (const [cmd, args, says] of cases) {
      const r = await shell.invoke(cmd, args)
      assert.match(r.err ?? '', says, `${cmd} ${JSON.stringify(args).slice(0, 60)}`)
    }
    // Not through the bridge's own serialiser: a malformed message straight to the handler.
    const raw = await shell.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.orvendal.postMessage('{not json').then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`)
    assert.ok(raw.err || /err/.test(String(raw.ok)), JSON.stringify(raw))
    assert.equal(await shell.invokeOk('plugin:app|name', {}), 'Orvendal')
  })

  test('notify_message needs no entry, and is the only own command', async () => {
    const r = await shell.invoke('notify_message', { title: 'Security', body: 'check', target: null })
    assert.doesNotMatch(r.err ?? '', /not allowed/)
    // Withdrawing a conversation's notifications is the mobile shell's, not an own command here.
    for (const cmd of ['clear_channel_notifications', 'no_such_command'])
      assert.match(
        (await shell.invoke(cmd, { channelId: 'c_general' })).err ?? '',
        new RegExp(`command ${cmd} not found`),
      )
  })

  test('the window stays on the shell’s page: links the user follows go to the browser, nothing else', async () => {
    // A script sends the window elsewhere on its own: nothing opens.
    await shell.script('location.assign(arguments[0])', `${remoteUrl}script`)
    await shell.script('location.href = arguments[0]', `${remoteUrl}script-href`)
    await shell.script('location.assign("file:///etc/hostname")')
    // A link the user clicks (no new window asked, so the interceptor leaves it to the navigation).
    await shell.script(
      `const a = document.createElement('a'); a.href = arguments[0]; a.id = 'sec-plain';
       a.textContent = 'plain link'; document.body.appendChild(a);`,
      `${remoteUrl}clicked`,
    )
    await shell.driver.findElement({ id: 'sec-plain' }).click()
    await shell.script('document.getElementById("sec-plain")?.remove()')
    assert.ok(
      await waitUntil(async () => (await opened()).includes(`${remoteUrl}clicked`)),
      'the link went to the browser',
    )
    const urls = await opened()
    assert.ok(!urls.some((u) => u.includes('script') || u.startsWith('file:')), urls.join(' '))
    assert.equal(remoteRequests, 0, 'the window itself never asked the remote server')
    assert.equal(await shell.script('return location.href'), 'orvendal://localhost/')
    assert.equal(await shell.invokeOk('plugin:app|name', {}), 'Orvendal')
  })

  test('a foreign document has no bridge and none of its calls is answered', async () => {
    // An empty document is the one foreign page the window may show.
    await shell.script('location.assign("about:blank")')
    await shell.waitFor('return location.href === "about:blank" && document.readyState === "complete"', {
      message: 'the empty page',
    })
    assert.equal(await shell.script('return typeof window.__ORVENDAL_SHELL__'), 'undefined')
    const direct = await shell.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvendal;
      if (!h) return done({ err: 'no handler' });
      h.postMessage('x\\n' + JSON.stringify({ cmd: 'plugin:opener|open_url', args: { url: 'https://example.invalid/remote' } }))
        .then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`)
    assert.ok(direct.err, JSON.stringify(direct))
    const raw = await shell.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      fetch('ipc://localhost/plugin%3Aapp%7Cname', { method: 'POST', body: new Uint8Array(0), headers: { 'Orvendal-Invoke-Key': 'x' } })
        .then((r) => done(r.status), (e) => done(String(e)));`)
    assert.ok(raw === 403 || /error|fail/i.test(String(raw)), String(raw))
    assert.ok(!(await opened()).includes('https://example.invalid/remote'))
    // Back on our page the bridge is there again.
    await shell.script('location.assign("orvendal://localhost/")')
    await shell.waitForBridge()
    assert.equal(await shell.invokeOk('plugin:app|name', {}), 'Orvendal')
  })
})

describe('a downloads folder that links to home', () => {
  let shell
  let profile

  before(async () => {
    profile = await makeProfile()
    await fs.rm(profile.dirs.downloads, { recursive: true })
    await fs.symlink(profile.dirs.home, profile.dirs.downloads)
    // No configured folder: the shell falls back to ~/Downloads, which is home itself.
    shell = await startShell({ profile, env: { XDG_DOWNLOAD_DIR: '' } })
    await shell.waitForBridge()
  })

  after(async () => {
    await shell?.stop()
    await profile?.remove()
  })

  test('opens nothing of home to the page', async () => {
    const write = (p, options = {}) =>
      shell.invoke(
        'plugin:fs|write_file',
        { bytes: [35] },
        { headers: { path: encodeURIComponent(p), options: JSON.stringify(options) } },
      )
    const home = profile.dirs.home
    for (const [p, options] of [
      ['.bashrc', { baseDir: 7 }],
      ['.config/autostart/x.desktop', { baseDir: 7 }],
      [path.join(home, '.bashrc'), {}],
      [path.join(home, 'Downloads/.bashrc'), {}],
      [path.join(home, 'Downloads/config/autostart/x.desktop'), {}],
    ]) {
      const r = await write(p, options)
      assert.ok(r.err, `${p} was refused`)
    }
    await assert.rejects(fs.access(path.join(home, '.bashrc')))
    await assert.rejects(fs.access(path.join(home, 'config/autostart/x.desktop')))
    assert.ok((await shell.invoke('plugin:path|resolve_directory', { directory: 7 })).err)
    // The app's own folders still work.
    const own = await write('ok.bin', { baseDir: 15 })
    assert.ok(!('err' in own), own.err)
  })
})
