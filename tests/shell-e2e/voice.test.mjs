// Voice notes in the real shell against the stand-in: a note recorded by holding
// the record button (WebKit's mock microphone, recorded through GStreamer) is
// sent, kept in the download cache, and played from there; the cached file's
// bytes, read over the ipc route into an object URL, load and seek in
// WebKitGTK's player, which cannot load the asset scheme.
//
// The shell's front end talks to the service at http://localhost:8080, so the
// stand-in takes that port; the test is skipped when something else holds it.
import assert from 'node:assert/strict'
import fs from 'node:fs/promises'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { By } from 'selenium-webdriver'
import { startStandIn } from '../browser-e2e/harness.mjs'
import { makeProfile, portFree, signIn, startKeyring, startShell } from './harness.mjs'

/** The cached files under the profile's data folder, relative to the application's folder. */
async function cachedFiles(dataDir) {
  for (const app of await fs.readdir(dataDir).catch(() => [])) {
    const dir = path.join(dataDir, app, 'orvendal', 'downloads')
    const names = await fs.readdir(dir).catch(() => null)
    if (names) return names.filter((n) => !n.startsWith('.')).map((n) => `orvendal/downloads/${n}`)
  }
  return []
}

const free = await portFree(8080)

describe('voice notes in the shell', { skip: free ? false : 'port 8080 is in use' }, () => {
  let service
  let profile
  let keyring
  let shell

  before(async () => {
    service = await startStandIn({ port: 8080 })
    profile = await makeProfile()
    keyring = await startKeyring(profile.env)
    shell = await startShell({ profile })
    await signIn(shell, service)
    await shell.waitFor('return !!document.querySelector(\'nav[aria-label="Channels"] button\')', {
      message: "the team's rooms",
      timeoutMs: 20000,
    })
    await shell.click(By.xpath('//nav[@aria-label="Channels"]//button[.//*[normalize-space()="general"]]'))
    await shell.waitFor('return location.pathname === "/chats/c_general"', { message: 'the conversation' })
  })

  after(async () => {
    await shell?.stop()
    keyring?.kill()
    await service?.stop()
    await profile?.remove()
  })

  test('a note held for 2 s on the record button is recorded and sent', async () => {
    const snackbar = () => shell.script('return document.querySelector(".snackbar")?.textContent ?? ""')
    const button = await shell.driver.findElement(By.css('button[aria-label="Record voice"]'))
    await shell.driver.actions().move({ origin: button }).press().perform()
    // The hold counts from when the recorder runs (the button turns into a stop button).
    await shell
      .waitFor('return !!document.querySelector(\'button[aria-label="Stop recording"]\')', {
        message: 'the recorder running',
        timeoutMs: 15000,
      })
      .catch(async (e) => {
        throw new Error(`${e.message}; the page says: ${await snackbar()}`)
      })
    await new Promise((r) => setTimeout(r, 2000))
    await shell.driver.actions().release().perform()
    const times = await shell
      .waitFor(
        'const t = [...document.querySelectorAll(".chat-view [data-voice-time]")].map((e) => e.dataset.voiceTime); return t.length ? t : null',
        { message: 'the sent voice note', timeoutMs: 20000 },
      )
      .catch(async (e) => {
        throw new Error(`${e.message}; the page says: ${await snackbar()}`)
      })
    assert.equal(times.length, 1)
    assert.match(times[0], /^0:0[234]$/)
  })

  // The note lasts about 2 s: what it shows while playing is recorded in the page as it
  // happens, so a slow round trip to the driver cannot miss it.
  test('the cached note plays from the cache, and its bytes load and seek in the player', async () => {
    let files = []
    const deadline = Date.now() + 30000
    while (!files.length && Date.now() < deadline) {
      files = await cachedFiles(profile.dirs.data)
      if (!files.length) await new Promise((r) => setTimeout(r, 200))
    }
    assert.equal(files.length, 1, 'the sent note is kept in the download cache')

    // The sent note, no longer the local copy that stood for it while it was uploading.
    const play = '.chat-view [data-message-id]:not([data-message-id^="local-"]) button[aria-label="Play"]'
    await shell
      .waitFor(`return !!document.querySelector(${JSON.stringify(play)})`, {
        message: 'the sent note',
        timeoutMs: 30000,
      })
      .catch(async (e) => {
        const rows = await shell.script(
          'return [...document.querySelectorAll(".chat-view [data-message-id]")].slice(-3).map((r) => [r.dataset.messageId, [...r.querySelectorAll("button")].map((b) => b.getAttribute("aria-label"))])',
        )
        throw new Error(`${e.message}; the last rows: ${JSON.stringify(rows)}`)
      })
    await shell.script(`window.__seen = { playing: false, bar: false, src: '' };
      const play = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function () {
        window.__seen.src ||= this.src.slice(0, 5);
        return play.call(this);
      };
      const look = () => {
        if (document.querySelector('.chat-view button[aria-label="Pause"]')) window.__seen.playing = true;
        if (document.querySelector('[role="region"][aria-label="Voice message"]')) window.__seen.bar = true;
      };
      new MutationObserver(look).observe(document.body, { childList: true, subtree: true, attributes: true });`)
    await shell.click(By.css(play))
    const seen = await shell
      .waitFor('return window.__seen.playing && window.__seen.bar && window.__seen', {
        message: 'the note playing with the audio bar',
        timeoutMs: 30000,
      })
      .catch(async (e) => {
        const page = await shell.script('return [window.__seen, document.querySelector(".snackbar")?.textContent]')
        throw new Error(`${e.message}; the page: ${JSON.stringify(page)}`)
      })
    // Played from an object URL of the cached bytes, not from the service.
    assert.deepEqual(seen, { playing: true, bar: true, src: 'blob:' })

    // The page's own player is let finish first: two players decoding at once made
    // WebKit's media stack fail the second one now and then (a decode error).
    await shell.waitFor('return !document.querySelector(\'.chat-view button[aria-label="Pause"]\')', {
      message: 'the note played to its end',
      timeoutMs: 30000,
    })

    // The player's steps run in the page; each is named as it starts, so a step that
    // does not end within the deadline is named with the player's state.
    await shell.script(
      `const path = arguments[0];
      const run = window.__seek = { step: 'read' };
      const once = async () => {
        run.step = 'read';
        const bytes = await window.__ORVENDAL_SHELL__.invoke('plugin:fs|read_file', { path, options: { baseDir: 15 } });
        const url = URL.createObjectURL(new Blob([bytes], { type: 'audio/mp4' }));
        const a = run.audio = new Audio();
        a.muted = true;
        run.step = 'metadata';
        const failed = new Promise((_, bad) => (a.onerror = () => bad(new Error('media error ' + a.error?.code))));
        const when = (event) => Promise.race([new Promise((ok) => a.addEventListener(event, ok, { once: true })), failed]);
        const metadata = when('loadedmetadata');
        a.src = url;
        await metadata;
        const target = Math.min(1, a.duration / 2);
        run.step = 'seek';
        const seeked = when('seeked');
        a.currentTime = target;
        await seeked;
        run.step = 'play';
        await a.play();
        return { src: url.slice(0, 5), bytes: bytes.byteLength, duration: a.duration, target, time: a.currentTime };
      };
      // WebKit's media stack now and then reports a decode error (code 3) for a
      // file it plays the next time; such an error is tried again, twice at most.
      (async () => {
        for (let attempt = 1; ; attempt++) {
          try {
            return await once();
          } catch (e) {
            if (attempt >= 3 || !String(e).includes('media error 3')) throw e;
            run.audio?.removeAttribute('src');
          }
        }
      })().then((r) => (run.result = r), (e) => (run.result = { error: String(e), step: run.step }));`,
      files[0],
    )
    const seek = await shell
      .waitFor('return window.__seek.result', { message: 'the player', timeoutMs: 60000 })
      .catch(async (e) => {
        const state = await shell.script(
          'const { step, audio: a } = window.__seek; return { step, ...(a && { readyState: a.readyState, networkState: a.networkState, seeking: a.seeking, paused: a.paused, time: a.currentTime, duration: a.duration }) }',
        )
        throw new Error(`${e.message}: ${JSON.stringify(state)}`)
      })
    assert.equal(seek.error, undefined, JSON.stringify(seek))
    assert.equal(seek.src, 'blob:')
    assert.ok(seek.bytes > 1000, JSON.stringify(seek))
    assert.ok(seek.time >= seek.target - 0.05 && seek.time > 0.2, JSON.stringify(seek))
  })
})
