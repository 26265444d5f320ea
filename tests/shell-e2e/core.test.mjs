// The shell's page serving and window, driven through WebKitWebDriver.
import assert from 'node:assert/strict'
import fs from 'node:fs/promises'
import http from 'node:http'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'

import { makeProfile, sharedShell, shellBinary, startShell } from './harness.mjs'

/** A policy header as directive -> sources. */
const policyOf = (header) =>
  Object.fromEntries(
    (header ?? '')
      .split(';')
      .map((d) => d.trim().split(/\s+/))
      .filter((d) => d[0])
      .map(([name, ...sources]) => [name, sources.join(' ')]),
  )

/** The page's answer to a fetch of `url` on its own origin: type, policy header and text. */
const fetchOwn = (shell, url) =>
  shell.driver.executeAsyncScript(
    `const [url, done] = arguments;
     fetch(url).then(async (r) => done({ type: r.headers.get('Content-Type'), csp: r.headers.get('Content-Security-Policy'), text: await r.text() }),
                     (e) => done({ error: String(e) }));`,
    url,
  )

describe('shell page serving and window', () => {
  const shell = sharedShell()

  it('loads the page from the embedded table and runs its module script', async () => {
    const page = await shell.script(`return {
      href: location.href,
      title: document.title,
      modules: [...document.querySelectorAll('script[type=module][src]')].map((s) => s.src),
    }`)
    assert.equal(page.href, 'orvendal://localhost/')
    assert.equal(page.title, 'Orvendal')
    assert.ok(page.modules.length > 0, 'the page has a module script')
    // The main module mounts the application into #app.
    await shell.waitFor('return document.getElementById("app").childElementCount > 0', {
      message: 'the application to mount',
    })
  })

  it('refuses an inline script that has no hash in the policy', async () => {
    const outcome = await shell.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__inlineRan = false;
      // The report is an event queued after the refusal: on a busy machine it can take a
      // while, so the answer waits for it (or gives up after 5 s without one).
      const finish = (violation) => done({ ran: window.__inlineRan, violation });
      const timer = setTimeout(() => finish(null), 5000);
      document.addEventListener('securitypolicyviolation', (e) => {
        if (!e.violatedDirective.startsWith('script-src')) return;
        clearTimeout(timer);
        setTimeout(() => finish(e.violatedDirective), 50);
      });
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(s);`)
    assert.equal(outcome.ran, false)
    assert.match(outcome.violation ?? '', /^script-src/)
  })

  it('gives the page a fresh style nonce on every load, named in its policy', async () => {
    const load = () =>
      shell.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        fetch('/inbox').then(async (r) => done({ csp: r.headers.get('Content-Security-Policy'), html: await r.text() }));`)
    const first = await load()
    const second = await load()
    const nonceOf = (html) => /<style nonce="(\d+)"/.exec(html)?.[1]
    assert.ok(nonceOf(first.html), 'the style element carries a nonce')
    assert.notEqual(nonceOf(first.html), nonceOf(second.html))
    for (const r of [first, second]) assert.ok(r.csp.includes(`'nonce-${nonceOf(r.html)}'`), r.csp)
    const css = await shell.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const href = document.querySelector('link[rel=stylesheet]').href;
      fetch(href).then((r) => done({ type: r.headers.get('Content-Type'), csp: r.headers.get('Content-Security-Policy') }));`)
    assert.equal(css.type, 'text/css')
    assert.equal(css.csp, null)
  })

  it('opens the window at 1200 x 800 and keeps it at least 900 x 600', async () => {
    const size = await shell.script('return [window.outerWidth, window.outerHeight]')
    assert.deepEqual(size, [1200, 800])
    await shell.driver.manage().window().setRect({ width: 500, height: 400 })
    await shell.waitFor('return window.outerWidth !== 1200', { message: 'the resize' }).catch(() => {})
    const shrunk = await shell.script('return [window.outerWidth, window.outerHeight]')
    assert.ok(shrunk[0] >= 900 && shrunk[1] >= 600, `window shrank to ${shrunk}`)
  })

  it('answers the bridge: own command, refused and unknown commands', async () => {
    assert.equal(
      await shell.script('return Object.isFrozen(window.__ORVENDAL_SHELL__) && window.__ORVENDAL_SHELL__.label'),
      'main',
    )
    const unknown = await shell.invoke('no_such_command', {})
    assert.equal(unknown.err, 'command no_such_command not found')
    const refused = await shell.invoke('plugin:window|close', {})
    assert.match(refused.err, /not allowed/)
  })

  it('forgets the old page’s listeners when the page reloads', async () => {
    // Before: a listener on callback id `old`. The reloaded page numbers its callbacks
    // afresh, so it takes the same id for something else, which must hear nothing.
    const old = await shell.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const b = window.__ORVENDAL_SHELL__;
      window.__beforeReload = true;
      const id = b.callback(() => {});
      b.invoke('plugin:event|listen', { event: 'reload-probe', target: { kind: 'Any' }, handler: id }).then(() => done(id));`)
    await shell.script('location.reload()')
    await shell.waitFor(
      'return document.readyState === "complete" && !!window.__ORVENDAL_SHELL__ && !window.__beforeReload',
      {
        message: 'the reloaded page',
      },
    )
    const heard = await shell.driver.executeAsyncScript(
      `
      const [old, done] = arguments;
      const b = window.__ORVENDAL_SHELL__;
      const stale = [], fresh = [];
      let id = 0;
      while (id < old) id = b.callback((m) => stale.push(m));
      if (id !== old) return done({ error: 'the page already used id ' + old });
      const mine = b.callback((m) => fresh.push(m.payload));
      (async () => {
        await b.invoke('plugin:event|listen', { event: 'reload-probe', target: { kind: 'Any' }, handler: mine });
        await b.invoke('plugin:event|emit', { event: 'reload-probe', payload: 'after' });
        await new Promise((r) => setTimeout(r, 300));
        done({ stale: stale.length, fresh });
      })().catch((e) => done({ error: String(e) }));`,
      old,
    )
    assert.deepEqual(heard, { stale: 0, fresh: ['after'] })
  })

  it('serves files of the download cache through the asset scheme, and nothing outside it', async () => {
    // The page's policy lets only images and media load asset URLs (no fetch), and
    // WebKitGTK's media player does not load custom schemes: an image shows the path.
    const dir = path.join(shell.dirs.data, 'com.orvendal.app', 'orvendal/downloads')
    await fs.mkdir(dir, { recursive: true })
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
      'base64',
    )
    await fs.writeFile(path.join(dir, 'dot.png'), png)
    const load = (file) =>
      shell.driver.executeAsyncScript(
        `const [file, done] = arguments;
         const i = new Image();
         i.onload = () => done('loaded ' + i.naturalWidth);
         i.onerror = () => done('refused');
         i.src = 'asset://localhost/' + encodeURIComponent(file);`,
        file,
      )
    assert.equal(await load(path.join(dir, 'dot.png')), 'loaded 1')
    assert.equal(await load(path.join(dir, 'missing.png')), 'refused')
    await fs.writeFile(path.join(shell.dirs.home, 'outside.png'), png)
    assert.equal(await load(path.join(shell.dirs.home, 'outside.png')), 'refused')
  })
})

describe('the policy in force for each build', () => {
  const shell = sharedShell()
  // The development page server's stand-in: a page with an inline script, and a style sheet.
  const asked = []
  let server
  let dev
  before(async () => {
    server = http.createServer((req, res) => {
      asked.push(req.url)
      if (req.url.startsWith('/style.css')) return res.writeHead(200, { 'Content-Type': 'text/css' }).end('body{}')
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
      res.end(
        '<!doctype html><html><head><title>Dev page</title><script>window.__inlineRan = true</script></head><body></body></html>',
      )
    })
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
    dev = await startShell({
      binary: path.join(path.dirname(shellBinary()), 'orvendal-dev-automated'),
      env: { ORVENDAL_TEST_PAGE_SERVER: `http://127.0.0.1:${server.address().port}/` },
    })
    await dev.waitForBridge()
  })
  after(async () => {
    await dev?.stop()
    await new Promise((resolve) => server?.close(resolve) ?? resolve())
  })

  it('the packaged build embeds the page under the production policy', async () => {
    const page = await fetchOwn(shell, '/inbox')
    const policy = policyOf(page.csp)
    assert.match(policy['script-src'], /^'self' 'sha256-/)
    assert.doesNotMatch(policy['script-src'], /unsafe-inline/)
    assert.equal(policy['img-src'], "'self' asset: http://asset.localhost data: blob: https: http://localhost:8080")
    assert.equal(policy['media-src'], policy['img-src'])
    assert.doesNotMatch(policy['connect-src'], /7880/)
  })

  it('the development build loads the page from the development page server under the development policy', async () => {
    assert.deepEqual(await dev.script('return [location.href, document.title, window.__inlineRan === true]'), [
      'orvendal://localhost/',
      'Dev page',
      true,
    ])
    // Every path, query included, is the server's; a page carries the policy, a style sheet none.
    const page = await fetchOwn(dev, '/inbox?tab=all')
    assert.ok(asked.includes('/inbox?tab=all'), asked.join(' '))
    const policy = policyOf(page.csp)
    assert.equal(policy['script-src'], "'self' 'unsafe-inline'")
    assert.equal(policy['img-src'], "'self' asset: http://asset.localhost data: blob: https: http:")
    assert.equal(policy['media-src'], policy['img-src'])
    assert.match(policy['connect-src'], /ws:\/\/localhost:8080 ws:\/\/localhost:7880 http:\/\/localhost:7880 /)
    const css = await fetchOwn(dev, '/style.css')
    assert.deepEqual([css.type, css.csp, css.text], ['text/css', null, 'body{}'])
    // The page is still the shell's own: the bridge answers it.
    assert.equal(await dev.invokeOk('plugin:app|name', {}), 'Orvendal')
  })
})

/** Waits until a file under `dir` holds `key` (UTF-8 or UTF-16 text). */
async function waitForStoredKey(dir, key, timeoutMs = 10000) {
  const needles = [Buffer.from(key, 'utf8'), Buffer.from(key, 'utf16le')]
  const deadline = Date.now() + timeoutMs
  for (;;) {
    const files = await fs.readdir(dir, { recursive: true, withFileTypes: true })
    for (const f of files.filter((e) => e.isFile())) {
      const bytes = await fs.readFile(path.join(f.parentPath ?? f.path, f.name)).catch(() => Buffer.alloc(0))
      if (needles.some((n) => bytes.includes(n))) return
    }
    if (Date.now() > deadline) throw new Error(`${key} never reached the disk`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

describe('shell bridge transport and page data', () => {
  it('carries raw bodies over the ipc scheme with one answer each', async () => {
    const shell = await startShell()
    try {
      await shell.waitForBridge()
      const calls = await Promise.all([
        shell.invoke('no_such_command', { bytes: [1, 2, 3] }, { headers: { path: '/x' } }),
        shell.invoke('plugin:window|close', { bytes: [0] }),
      ])
      assert.equal(calls[0].err, 'command no_such_command not found')
      assert.match(calls[1].err, /not allowed/)
    } finally {
      await shell.stop()
    }
  })

  it('keeps the page’s local storage across runs', async () => {
    const profile = await makeProfile()
    try {
      const first = await startShell({ profile })
      try {
        await first.waitForBridge()
        await first.script('localStorage.setItem("orvendal_probe", "kept")')
        // Local storage reaches the disk shortly after a write: wait until it is there.
        await waitForStoredKey(profile.dirs.data, 'orvendal_probe')
      } finally {
        await first.stop()
      }
      const second = await startShell({ profile })
      try {
        await second.waitForBridge()
        assert.equal(await second.script('return localStorage.getItem("orvendal_probe")'), 'kept')
      } finally {
        await second.stop()
      }
    } finally {
      await profile.remove()
    }
  })
})
