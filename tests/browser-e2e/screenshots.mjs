#!/usr/bin/env node
// Screenshots of the sign-in steps and the signed-in layout in Chromium: wide and
// narrow, dark and light, English and Khmer. Not a test: for looking at.
//
//   node tests/browser-e2e/screenshots.mjs [out-dir=/tmp/orvendal-screens]
import fs from 'node:fs/promises'
import path from 'node:path'
import { DEMO_OWNER, enterPhone, signInAs, waitForChannelList } from './flows.mjs'
import { startE2E } from './harness.mjs'

const outDir = process.argv[2] ?? '/tmp/orvendal-screens'
await fs.mkdir(outDir, { recursive: true })
const e2e = await startE2E()
const sizes = [
  ['wide', 1280, 800],
  ['narrow', 390, 844],
]
try {
  for (const [size, width, height] of sizes)
    for (const theme of ['dark', 'light'])
      for (const locale of ['en', 'km']) {
        const name = (step) => path.join(outDir, `${step}-${size}-${theme}-${locale}.png`)
        const page = await e2e.newPage({ width, height, storage: { theme, locale } })
        await page.goto(e2e.url('/'))
        await page.locator('input[type="tel"]').waitFor()
        await page.screenshot({ path: name('1-phone') })
        if (locale === 'en') {
          // The first sign-in of a member who has no authenticator yet.
          await enterPhone(page, '12345681')
          await page.locator('img[src^="data:image"]').waitFor()
          await page.screenshot({ path: name('2-setup') })
          await page.getByRole('button', { name: 'Enter code manually' }).click()
          await page.screenshot({ path: name('3-backup') })
          await page.getByRole('button', { name: 'I saved them' }).click()
          await page.screenshot({ path: name('4-totp') })
          await page.goto(e2e.url('/'))
        }
        await signInAs(page, e2e.service, DEMO_OWNER)
        await waitForChannelList(page).catch(() => undefined)
        await page.waitForTimeout(500)
        await page.screenshot({ path: name('5-home') })
        if (size === 'wide') {
          await page.locator('nav[aria-label] button').nth(1).click()
          await page.waitForTimeout(800)
          await page.screenshot({ path: name('6-dm') })
        }
        if (page.errors.length) console.log(size, theme, locale, 'page errors:', page.errors.map(String))
        await page.context().close()
      }
  console.log(`screenshots in ${outDir}`)
} finally {
  await e2e.stop()
}
