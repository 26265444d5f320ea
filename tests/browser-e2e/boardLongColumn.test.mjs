// A board with a column of 1,000 cards, of which only those near the visible part
// are drawn: a drop into the scrolled column lands where the pointer is, a card at
// the very bottom opens from a link, and a focused card keeps focus while its
// column scrolls far away. The board document is answered by the test (the
// stand-in holds the session), and the order requests are read as they are sent.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { eventually, signInAs } from './flows.mjs'
import { startE2E } from './harness.mjs'

const BOARD_ID = 'b_long'
const cardOf = (column, k) => ({
  id: `${column}_k${k}`,
  column_id: column,
  position: k,
  title: `Card ${k} of ${column}`,
  // Tiles of different heights, so positions come from measuring rather than a fixed row.
  description: k % 3 === 0 ? 'Notes that take a line or two on the tile, and then some more of them.' : null,
  description_mentions: [],
  assignees: [],
  attachments: [],
  comment_count: 0,
})
const BOARD = {
  id: BOARD_ID,
  team_id: 't_demo',
  name: 'Long board',
  created_by: 'u_owner',
  updated_at: '2026-03-07T10:00:00Z',
  archived_columns: [],
  columns: [
    { id: 'short', name: 'Short', archived_cards: [], cards: [0, 1, 2].map((k) => cardOf('short', k)) },
    { id: 'long', name: 'Long', archived_cards: [], cards: Array.from({ length: 1000 }, (_, k) => cardOf('long', k)) },
  ],
}

let e2e
before(async () => {
  e2e = await startE2E()
})
after(async () => {
  await e2e?.stop()
})

async function openBoard(query = '') {
  const page = await e2e.newPage({ width: 1200, height: 800 })
  const orders = []
  await page.route(`**/teams/t_demo/boards/${BOARD_ID}`, (route) => route.fulfill({ json: { board: BOARD } }))
  await page.route(`**/teams/t_demo/boards/${BOARD_ID}/**`, (route) => {
    if (route.request().url().endsWith('/cards/order')) orders.push(route.request().postDataJSON())
    return route.fulfill({ json: {} })
  })
  await page.goto(e2e.url('/'))
  await signInAs(page, e2e.service)
  await page.goto(e2e.url(`/board/${BOARD_ID}${query}`))
  await page.getByRole('region', { name: 'Long', exact: true }).locator('[data-board-card]').first().waitFor()
  return { page, orders }
}

const longList = (page) => page.getByRole('region', { name: 'Long', exact: true }).locator('[data-card-list]')

describe('a column of 1,000 cards', () => {
  it('draws a window of its cards and takes a drop at the place under the pointer while scrolled', async () => {
    const { page, orders } = await openBoard()
    const list = longList(page)
    const drawn = await list.locator('[data-board-card]').count()
    assert.ok(drawn > 5 && drawn < 60, `tiles drawn: ${drawn}`)

    await list.evaluate((el) => (el.scrollTop = 40_000))
    // The tile across the middle of the scrolled list, once the drawn window has followed.
    const target = await page
      .waitForFunction(() => {
        const el = document.querySelector('[data-column-id="long"] [data-card-list]')
        const mid = el.getBoundingClientRect().top + el.clientHeight / 2
        const hit = [...el.querySelectorAll('[data-board-card]')].find((tile) => {
          const r = tile.getBoundingClientRect()
          return r.top <= mid && r.bottom >= mid
        })
        return hit?.dataset.cardId
      })
      .then((handle) => handle.jsonValue())
    const k = Number(target.split('_k')[1])
    assert.ok(k > 300, `the list scrolled far down: card ${k}`)

    const from = page.locator('[data-card-id="short_k0"]')
    const f = await from.boundingBox()
    const t = await page.locator(`[data-card-id="${target}"]`).boundingBox()
    await page.mouse.move(f.x + 30, f.y + f.height / 2)
    await page.mouse.down()
    await page.mouse.move(f.x + 40, f.y + f.height / 2 + 2, { steps: 2 })
    const y = t.y + 4
    await page.mouse.move(t.x + t.width / 2, y, { steps: 12 })
    await page.waitForTimeout(100)
    // The drop marker shows under the pointer, among the cards drawn around it.
    const marker = await page.evaluate(() => {
      const m = document.querySelector('[data-column-id="long"] .marker')
      const r = m.getBoundingClientRect()
      const next = m.parentElement.nextElementSibling?.querySelector('[data-board-card]')?.dataset.cardId
      return { top: r.top, bottom: r.bottom, next }
    })
    assert.ok(marker.top - 10 <= y && y <= marker.bottom + 10, `marker ${marker.top}..${marker.bottom}, pointer ${y}`)
    await page.mouse.up()

    // The card goes where the marker was, in the whole column's order, and is drawn there.
    await eventually(() => orders.some((o) => o.column_id === 'long'), true)
    const sent = orders.find((o) => o.column_id === 'long')
    assert.equal(sent.card_ids.length, 1001)
    const at = sent.card_ids.indexOf('short_k0')
    assert.ok(Math.abs(at - k) <= 2, `dropped at ${at}, near card ${k}`)
    assert.equal(sent.card_ids[at + 1], marker.next)
    assert.equal(
      await page.locator(`[data-card-id="${marker.next}"]`).evaluate((el) => {
        const row = el.closest('[data-card-index]')
        return row.previousElementSibling?.querySelector('[data-board-card]')?.dataset.cardId ?? ''
      }),
      'short_k0',
    )
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })

  it('opens the last card from a link, and a focused card keeps focus while its column scrolls away', async () => {
    const { page } = await openBoard('?card=long_k999')
    const sheet = page.getByRole('dialog')
    await sheet.getByRole('button', { name: 'Card 999 of long' }).waitFor()
    await eventually(() => new URL(page.url()).search, '')
    await page.keyboard.press('Escape')
    await sheet.waitFor({ state: 'detached' })

    const list = longList(page)
    await list.locator('[data-card-id="long_k1"]').focus()
    await list.evaluate((el) => (el.scrollTop = el.scrollHeight))
    await eventually(() => list.locator('[data-card-id="long_k999"]').count(), 1)
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-card-id')), 'long_k1')
    // Tab goes on to the next card, which the list draws and brings back into view.
    await page.keyboard.press('Tab')
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-card-id')), 'long_k2')
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })
})
