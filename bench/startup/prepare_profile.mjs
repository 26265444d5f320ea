#!/usr/bin/env node
// Signs the demo owner in once inside the shell with the given HOME, so that later
// starts with that HOME open signed in (tokens in the running keyring, channels in
// page storage, the cache database created). The stand-in must listen on 8080.
//   node bench/startup/prepare_profile.mjs <home>
import { existsSync } from 'node:fs'
import fs from 'node:fs/promises'
import path from 'node:path'
import { By } from 'selenium-webdriver'
import { makeProfile, startShell } from '../../tests/shell-e2e/harness.mjs'

const home = process.argv[2]
const profile = await makeProfile(home)
const dirs = profile.dirs
const shell = await startShell({ profile: { ...profile, remove: async () => {} } })
try {
  await shell.waitFor('return !!document.querySelector(\'input[type="tel"]\')', {
    timeoutMs: 60000,
    message: 'the sign-in page',
  })
  await shell.driver.findElement(By.css('input[type="tel"]')).sendKeys('12345678')
  await shell.driver.findElement(By.xpath('//button[normalize-space()="Next"]')).click()
  await shell.waitFor('return !!document.querySelector(\'input[autocomplete="one-time-code"]\')', { message: 'code' })
  const res = await fetch('http://127.0.0.1:8080/_control/totp?phone=%2B85512345678')
  const { code } = await res.json()
  await shell.driver.findElement(By.css('input[autocomplete="one-time-code"]')).sendKeys(code)
  await shell.driver.findElement(By.xpath('//button[normalize-space()="Verify"]')).click()
  await shell.waitFor('return !!document.querySelector(\'nav[aria-label="Channels"] button\')', {
    timeoutMs: 30000,
    message: "the team's rooms",
  })
  // The cache database opens beside the sign-in, and page storage is written
  // behind the page's back: wait for the one, give the other a moment.
  const db = path.join(dirs.config, 'com.orvendal.app', 'orvendal_cache.db')
  const deadline = Date.now() + 60000
  while (!existsSync(db)) {
    if (Date.now() > deadline) throw new Error(`no cache database at ${db}`)
    await new Promise((r) => setTimeout(r, 200))
  }
  await new Promise((r) => setTimeout(r, 3000))
} catch (e) {
  const shot = path.join(home, 'prepare-failed.png')
  await fs.writeFile(shot, await shell.driver.takeScreenshot(), 'base64').catch(() => undefined)
  const where = await shell.script('return location.href').catch(() => '?')
  throw new Error(`${e.message} (at ${where}; screenshot ${shot})`, { cause: e })
} finally {
  await shell.stop()
}
