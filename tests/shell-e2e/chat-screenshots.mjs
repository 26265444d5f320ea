#!/usr/bin/env node
// Screenshots of the conversation screen in the real shell, signed in, with #general's
// history: light and dark, English and Khmer, wide and narrow. Not a test: for looking
// at. Needs port 8080 free.
//
//   scripts/with-display node tests/shell-e2e/chat-screenshots.mjs [out-dir=/tmp/orvendal-shell-screens]
import fs from 'node:fs/promises'
import path from 'node:path'
import { startStandIn } from '../browser-e2e/harness.mjs'
import { makeProfile, signIn, startKeyring, startShell } from './harness.mjs'

const outDir = process.argv[2] ?? '/tmp/orvendal-shell-screens'
const SIZES = { wide: [1280, 800], narrow: [420, 800] }
await fs.mkdir(outDir, { recursive: true })
const service = await startStandIn({ port: 8080 })
const profile = await makeProfile()
const keyring = await startKeyring(profile.env)
const shell = await startShell({ profile })

const openGeneral = async () => {
  await shell.script('history.pushState({}, "", "/chats/c_general"); dispatchEvent(new PopStateEvent("popstate"))')
  await shell.waitFor('return document.querySelectorAll(".chat-view [data-message-id]").length > 5', {
    message: "general's messages",
    timeoutMs: 30000,
  })
}
// Settles fonts and the list's scroll before the picture.
const settle = () =>
  shell.driver.executeAsyncScript(`const done = arguments[0];
    document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300))))`)

try {
  await signIn(shell, service)
  await shell.waitFor('return !!document.querySelector(\'nav[aria-label="Channels"] button\')', {
    message: "the team's rooms",
    timeoutMs: 30000,
  })
  for (const theme of ['light', 'dark']) {
    for (const locale of ['en', 'km']) {
      await shell.script(`localStorage.setItem("theme", "${theme}"); localStorage.setItem("locale", "${locale}")`)
      await shell.reload()
      await shell.waitFor(`return document.documentElement.lang === "${locale}"`, { message: `the ${locale} page` })
      await openGeneral()
      for (const [name, [width, height]] of Object.entries(SIZES)) {
        await shell.driver.manage().window().setRect({ width, height })
        await settle()
        const [w, h] = await shell.script('return [window.innerWidth, window.innerHeight]')
        const file = path.join(outDir, `chat-${theme}-${locale}-${name}.png`)
        await fs.writeFile(file, await shell.driver.takeScreenshot(), 'base64')
        console.log(`${file}: asked ${width}x${height}, page ${w}x${h}`)
      }
    }
  }
} finally {
  await shell.stop()
  keyring.kill()
  await service.stop()
  await profile.remove()
}
