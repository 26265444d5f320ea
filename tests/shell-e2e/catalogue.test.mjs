// The front end in the real shell, under the production policy, in each interface
// language: the message tables are compiled at build time, so rendering them
// needs no eval, and the page boots without a policy violation.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { sharedShell } from './harness.mjs'

// The sign-in screen's phone field label, which a signed-out start shows first.
const SCREENS = {
  en: { label: 'Phone number' },
  km: { label: 'លេខទូរសព្ទ' },
  zh: { label: '手机号码' },
}

const LABEL = `document.querySelector('.field-label')?.textContent?.trim() ?? null`
/**
 * Boots the page a second time in a frame (the same served page, the same policy
 * header) with a violation listener on the frame's window that is in place
 * before the frame's modules run. The listener can only be added once the
 * frame's document exists, so an attempt where the app had already mounted by
 * then is repeated. The shell's bridge is injected into its top document only,
 * so the framed copy runs in the web mode, which renders the same texts.
 */
const bootInFrame = `const done = arguments[arguments.length - 1];
  const attempt = () => new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.style.cssText = 'position:fixed;left:0;top:0;width:800px;height:600px;border:0';
    document.body.appendChild(frame);
    const blank = frame.contentDocument;
    const violations = [];
    let watchedEarly = null;
    const ticks = new MessageChannel();
    const watch = () => {
      const doc = frame.contentDocument;
      if (doc && doc !== blank && doc.URL.endsWith('?catalogue-frame')) {
        const win = frame.contentWindow;
        win.addEventListener('securitypolicyviolation', (e) =>
          violations.push(e.violatedDirective + ' ' + e.blockedURI));
        // WebKit throws on eval and on the Function constructor under this policy but
        // does not always raise the event for them, so their use is noted directly.
        const noted = (name, target) => new Proxy(target, {
          apply: (t, self, args) => (violations.push(name), Reflect.apply(t, self, args)),
          construct: (t, args) => (violations.push(name), Reflect.construct(t, args)),
        });
        const functionConstructor = noted('Function', win.Function);
        win.Function.prototype.constructor = functionConstructor;
        win.Function = functionConstructor;
        win.eval = noted('eval', win.eval);
        const app = doc.getElementById('app');
        watchedEarly = !app || app.childElementCount === 0;
        return;
      }
      ticks.port2.postMessage(null);
    };
    ticks.port1.onmessage = watch;
    frame.addEventListener('load', () => {
      const started = Date.now();
      const finish = () => {
        const doc = frame.contentDocument;
        const title = doc.querySelector('.field-label')?.textContent?.trim() ?? null;
        if (title === null && Date.now() - started < 5000) return setTimeout(finish, 50);
        // Late violations (a lazily loaded chunk, a font) get a moment to arrive.
        setTimeout(() => {
          ticks.port1.close();
          frame.remove();
          resolve({ watchedEarly, violations, title });
        }, 300);
      };
      finish();
    });
    frame.src = '/?catalogue-frame';
    watch();
  });
  (async () => {
    let outcome;
    for (let i = 0; i < 5; i++) {
      outcome = await attempt();
      if (outcome.watchedEarly) break;
    }
    done(outcome);
  })();`

describe('the message catalogue in the shell', () => {
  const shell = sharedShell()

  test('the page is served under the production policy, which allows no eval', async () => {
    const csp = await shell.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      fetch('/').then((r) => done(r.headers.get('Content-Security-Policy')));`)
    assert.match(csp, /script-src 'self'/)
    assert.doesNotMatch(csp, /unsafe-eval/)
  })

  for (const [locale, screen] of Object.entries(SCREENS)) {
    test(`a stored locale of "${locale}" boots in that language without a policy violation`, async () => {
      // Desktop mode keeps the "locale" preference in page storage; boot reads it.
      await shell.script('localStorage.setItem("locale", arguments[0])', locale)
      await shell.driver.navigate().refresh()
      await shell.waitForBridge()
      await shell.waitFor(`return ${LABEL} === ${JSON.stringify(screen.label)}`, {
        message: `the ${locale} sign-in screen`,
      })
      await shell.waitFor(`return document.documentElement.lang === ${JSON.stringify(locale)}`, {
        message: `the page's language ${locale}`,
      })

      const framed = await shell.driver.executeAsyncScript(bootInFrame)
      assert.equal(framed.watchedEarly, true, 'the violation listener was in place before the frame booted')
      assert.equal(framed.title, screen.label)
      assert.deepEqual(framed.violations, [])
    })
  }
})
