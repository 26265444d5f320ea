// What a screen reader is told of incoming messages: a message from the other
// member of a direct conversation is read out once, in the words its bubble
// shows, and nothing of it is left in the page once the user is in another team.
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

const DIRECT = 'd_owner_lina'
const REGION = '.chat-view .timeline > [aria-live="polite"]'

describe('the announcement of incoming messages', () => {
  it('reads a markdown message of the other member once, as plain text, and leaves nothing after a team switch', async () => {
    const page = await e2e.newPage({ width: 1280, height: 800 })
    await signInLina(page, e2e)
    await page.goto(e2e.url(`/chats/${DIRECT}`))
    await page.locator('.chat-view [data-message-id]').first().waitFor()
    // Every time the region is filled (after being empty), what it holds.
    await page.evaluate((selector) => {
      const region = document.querySelector(selector)
      const heard = (window.__heard = [])
      let said = region.textContent.trim()
      new MutationObserver(() => {
        const now = region.textContent.trim()
        if (now && !said) heard.push(now)
        said = now
      }).observe(region, { subtree: true, childList: true, characterData: true })
    }, REGION)

    const stamp = `Orbit${Date.now()}`
    const sent = await e2e.service.control('POST', '/_control/act', {
      as: 'u_owner',
      action: 'send_message',
      channel_id: DIRECT,
      content: `${stamp} plan:\n\`\`\`md\n**Launch** on _Friday_\n\`\`\``,
    })
    assert.equal(sent.status, 200, sent.text)
    await page.locator('.chat-view [data-message-id]').filter({ hasText: stamp }).waitFor()
    await page.waitForFunction(() => window.__heard.length > 0)
    const [said] = await page.evaluate(() => window.__heard)
    assert.match(said, new RegExp(`^Dara Sok, ${stamp} plan:\\s+Launch on Friday, `))
    assert.doesNotMatch(said, /[*_`]/)
    // The region empties again, having said it once.
    await page.waitForFunction((selector) => document.querySelector(selector).textContent.trim() === '', REGION)
    assert.equal(await page.evaluate(() => window.__heard.length), 1)

    // Said again, then straight to the other team: nothing of the first team's message is left.
    await e2e.service.control('POST', '/_control/act', {
      as: 'u_owner',
      action: 'send_message',
      channel_id: DIRECT,
      content: `${stamp} again`,
    })
    await page.waitForFunction(() => window.__heard.length === 2)
    await switchTeam(page, 'Side Project')
    const rooms = page.getByRole('navigation', { name: 'Channels' })
    await rooms.getByRole('button', { name: /news/ }).waitFor({ state: 'detached' })
    await rooms.getByRole('button', { name: /general/ }).waitFor()
    assert.equal(await page.evaluate((text) => document.documentElement.textContent.includes(text), stamp), false)
    assert.deepEqual(page.errors, [])
  })
})
