// A member of two teams switches between them from the rail: the sidebar follows
// the new team, and nothing of the old team's stays on screen.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { enterCode, enterPhone, waitForChannelList } from './flows.mjs'
import { startE2E } from './harness.mjs'
import { secretOf, totp } from './totp.mjs'

let e2e
before(async () => {
  e2e = await startE2E()
})
after(async () => {
  await e2e?.stop()
})

// Lina Keo belongs to the demo team and to "Side Project" (seed).
const LINA = '12345680'

async function signInLina(page) {
  await page.goto(e2e.url('/'))
  await enterPhone(page, LINA)
  const url = await page.getByRole('link', { name: 'Open authenticator app' }).getAttribute('href')
  await page.getByRole('button', { name: 'Enter code manually' }).click()
  await page.getByRole('button', { name: 'I saved them' }).click()
  await enterCode(page, totp(secretOf(url)))
  await page.waitForURL(e2e.url('/home'))
  await waitForChannelList(page)
}

async function roomNames(page) {
  return page.getByRole('navigation', { name: 'Channels' }).getByRole('button').allInnerTexts()
}

/** Polls until `check` holds (the app switches and reconnects asynchronously). */
async function eventually(check, what) {
  const deadline = Date.now() + 15_000
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
}

async function switchTo(page, teamName) {
  await page.getByRole('button', { name: 'Switch workspace' }).click()
  await page.getByRole('button', { name: new RegExp(teamName) }).click()
}

describe('switching teams', () => {
  it('shows only the new team’s rooms, and the first team’s again on the way back', async () => {
    const page = await e2e.newPage()
    await signInLina(page)
    await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name: /news/ }).click()
    await page.waitForURL(/\/chats\/c_news$/)
    const demoRooms = (await roomNames(page)).join('\n')
    assert.match(demoRooms, /news/)
    assert.match(demoRooms, /design/)

    await switchTo(page, 'Side Project')
    // The list empties before the new team's rooms come: wait for those, not for the old ones to go.
    await eventually(async () => {
      const names = (await roomNames(page)).join('\n')
      return names.includes('general') && !names.includes('news')
    }, 'the second team’s rooms')
    const sideRooms = (await roomNames(page)).join('\n')
    assert.match(sideRooms, /general/)
    for (const room of ['news', 'design', 'random', 'launch-2025']) assert.doesNotMatch(sideRooms, new RegExp(room))

    await switchTo(page, 'Orvendal Demo')
    await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name: /news/ }).waitFor()
    assert.match((await roomNames(page)).join('\n'), /design/)
    assert.deepEqual(page.errors, [])
  })
})
