#!/usr/bin/env node
// Screenshots of the real shell signing in and of its signed-in layout, under a
// private X server. Not a test: for looking at. Needs port 8080 free.
//
//   scripts/with-display node tests/shell-e2e/signin-screenshots.mjs [out-dir=/tmp/orvendal-shell-screens]
import fs from 'node:fs/promises'
import path from 'node:path'
import { By } from 'selenium-webdriver'
import { startStandIn } from '../browser-e2e/harness.mjs'
import { makeProfile, startKeyring, startShell } from './harness.mjs'

const outDir = process.argv[2] ?? '/tmp/orvendal-shell-screens'
await fs.mkdir(outDir, { recursive: true })
const service = await startStandIn({ port: 8080 })
const profile = await makeProfile()
const keyring = await startKeyring(profile.env)
const shell = await startShell({ profile })
const shot = async (name) =>
  fs.writeFile(path.join(outDir, `${name}.png`), await shell.driver.takeScreenshot(), 'base64')
try {
  await shell.waitForBridge()
  await shell.waitFor('return !!document.querySelector(\'input[type="tel"]\')', { message: 'the sign-in page' })
  await shot('1-phone')
  await shell.driver.findElement(By.css('input[type="tel"]')).sendKeys('12345678')
  await shell.driver.findElement(By.xpath('//button[normalize-space()="Next"]')).click()
  await shell.waitFor('return !!document.querySelector(\'input[autocomplete="one-time-code"]\')', { message: 'code' })
  const { code } = await service.control('GET', '/_control/totp?phone=%2B85512345678')
  await shell.driver.findElement(By.css('input[autocomplete="one-time-code"]')).sendKeys(code)
  await shot('2-totp')
  await shell.driver.findElement(By.xpath('//button[normalize-space()="Verify"]')).click()
  await shell.waitFor('return !!document.querySelector(\'nav[aria-label="Channels"] button\')', { message: 'rooms' })
  await new Promise((r) => setTimeout(r, 500))
  await shot('3-home')
  await shell.driver.findElement(By.css('button[aria-label="DMs"]')).click()
  await new Promise((r) => setTimeout(r, 800))
  await shot('4-dm')
  console.log(`screenshots in ${outDir}`)
} finally {
  await shell.stop()
  keyring.kill()
  await service.stop()
  await profile.remove()
}
