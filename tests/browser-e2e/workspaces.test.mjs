// A member of two teams switches between them from the rail: the sidebar follows
// the new team, and nothing of the old team's stays on screen.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { signInLina, switchTeam } from './flows.mjs'
import { startE2E } from './harness.mjs'

let e2e
before(async () => {
  e2e = await startE2E()
})
after(async () => {
  await e2e?.stop()
})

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

describe('switching teams', () => {
  it('shows only the new team’s rooms, and the first team’s again on the way back', async () => {
    const page = await e2e.newPage()
    await signInLina(page, e2e)
    await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name: /news/ }).click()
    await page.waitForURL(/\/chats\/c_news$/)
    const demoRooms = (await roomNames(page)).join('\n')
    assert.match(demoRooms, /news/)
    assert.match(demoRooms, /design/)

    await switchTeam(page, 'Side Project')
    // The list empties before the new team's rooms come: wait for those, not for the old ones to go.
    await eventually(async () => {
      const names = (await roomNames(page)).join('\n')
      return names.includes('general') && !names.includes('news')
    }, 'the second team’s rooms')
    const sideRooms = (await roomNames(page)).join('\n')
    assert.match(sideRooms, /general/)
    for (const room of ['news', 'design', 'random', 'launch-2025']) assert.doesNotMatch(sideRooms, new RegExp(room))

    await switchTeam(page, 'Orvendal Demo')
    await page.getByRole('navigation', { name: 'Channels' }).getByRole('button', { name: /news/ }).waitFor()
    assert.match((await roomNames(page)).join('\n'), /design/)
    assert.deepEqual(page.errors, [])
  })
})
