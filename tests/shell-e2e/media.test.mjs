// Microphone and recording in the shell's own page. The web view asks the shell
// before any capture starts: yes for our page and user media, no for anything else.
// A driven shell records from WebKit's mock devices.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { sharedShell } from './harness.mjs'

const record = `
  const done = arguments[arguments.length - 1];
  (async () => {
    if (!navigator.mediaDevices) return { capture: 'NoApi' };
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch (e) {
      return { capture: e.name };
    }
    const tracks = stream.getAudioTracks().length;
    try {
      const recorder = new MediaRecorder(stream);
      const chunks = [];
      recorder.ondataavailable = (e) => chunks.push(e.data);
      const stopped = new Promise((r) => (recorder.onstop = r));
      // Slices every 200 ms, and keeps recording until some data has come (up to
      // 10 s): a loaded machine can take seconds to start the encoder.
      recorder.start(200);
      const started = Date.now();
      await new Promise((r) => setTimeout(r, 700));
      while (!chunks.some((c) => c.size > 0) && Date.now() - started < 10000) {
        await new Promise((r) => setTimeout(r, 200));
      }
      recorder.stop();
      await stopped;
      return { capture: 'granted', tracks, bytes: chunks.reduce((n, c) => n + c.size, 0) };
    } catch (e) {
      return { capture: 'granted', tracks, recorder: e.name + ': ' + e.message };
    } finally {
      stream.getTracks().forEach((t) => t.stop());
    }
  })().then(done, (e) => done({ capture: String(e) }));`

describe('microphone and recording', () => {
  const shell = sharedShell()

  test('our page may capture and record; a foreign document may not', async (t) => {
    const ours = await shell.driver.executeAsyncScript(record)
    assert.equal(ours.capture, 'granted', JSON.stringify(ours))
    assert.equal(ours.tracks, 1)
    // WebKitGTK records through GStreamer's encoders; without them it says so.
    if (ours.recorder) t.diagnostic(`recording not exercised on this machine: ${ours.recorder}`)
    else assert.ok(ours.bytes > 0, JSON.stringify(ours))

    await shell.script('location.assign("about:blank")')
    await shell.waitFor('return location.href === "about:blank" && document.readyState === "complete"', {
      message: 'the empty page',
    })
    const foreign = await shell.driver.executeAsyncScript(record)
    assert.notEqual(foreign.capture, 'granted', JSON.stringify(foreign))
  })
})
