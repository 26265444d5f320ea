// The board screen in Chromium, web build against the stand-in, with the board
// document answered by this script: a big board (10 columns of 100 cards and one of
// 1,000) against a small one (10 columns of 10). Figures per run:
// - load: from navigation to the first frame painted with every column on screen;
// - drag frame: the interval between animation frames while a card is dragged across
//   columns (60 Hz is 16.7 ms), and Chromium's layout count per frame over the drag
//   (CDP Performance metrics; one per frame means no forced layout inside a frame);
// - drop: from releasing the card to the first painted frame with it in its new column.
import os from 'node:os'
import { signInAs } from '../../tests/browser-e2e/flows.mjs'
import { startE2E } from '../../tests/browser-e2e/harness.mjs'

const runs = Number(process.argv[2] ?? 3)

function boardDoc(id, columns) {
  return {
    id,
    team_id: 't_demo',
    name: id,
    created_by: 'u_owner',
    updated_at: '2026-03-07T10:00:00Z',
    archived_columns: [],
    columns: columns.map((count, c) => ({
      id: `${id}_c${c}`,
      name: `Column ${c}`,
      archived_cards: [],
      cards: Array.from({ length: count }, (_, k) => ({
        id: `${id}_c${c}_k${k}`,
        column_id: `${id}_c${c}`,
        position: k,
        title: `Card ${k} of column ${c}: follow up with the team`,
        description: k % 2 ? 'Notes that take a line or two on the tile. '.repeat(2) : null,
        description_mentions: [],
        assignees: k % 3 ? [] : [{ user_id: 'u_admin', display_name: 'Mealea Chan', avatar_url: null }],
        attachments: [],
        comment_count: k % 4,
      })),
    })),
  }
}

const BOARDS = {
  big: boardDoc('b_big', [...Array(10).fill(100), 1000]),
  small: boardDoc('b_small', Array(10).fill(10)),
}

const e2e = await startE2E()
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]
const figures = {}
const loads = []

async function measure(which) {
  const doc = BOARDS[which]
  const page = await e2e.newPage({ width: 1600, height: 900 })
  await page.route(`**/teams/t_demo/boards/${doc.id}`, (route) =>
    route.request().method() === 'GET'
      ? route.fulfill({ json: { board: doc } })
      : route.fulfill({ json: { board: doc } }),
  )
  await page.route(`**/teams/t_demo/boards/${doc.id}/**`, (route) => route.fulfill({ json: {} }))
  await page.goto(e2e.url('/'))
  await signInAs(page, e2e.service)
  await page.goto(e2e.url('/home'))
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')

  // Load: a client-side navigation, so the figure is the board screen's own.
  const load = await page.evaluate(async (path) => {
    const start = performance.now()
    history.pushState({}, '', path)
    dispatchEvent(new PopStateEvent('popstate'))
    await new Promise((resolve) => {
      const check = () =>
        document.querySelectorAll('[data-board-surface] [data-board-column]').length >= 10 ? resolve() : requestAnimationFrame(check)
      check()
    })
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
    return performance.now() - start
  }, `/board/${doc.id}`)

  // Drag the first card of column 0 across to column 2.
  const first = page.locator('[data-board-column]').nth(0).locator('[data-board-card]').first()
  const target = page.locator('[data-board-column]').nth(2).locator('[data-board-card]').nth(1)
  const from = await first.boundingBox()
  const to = await target.boundingBox()
  await page.evaluate(() => {
    window.__frames = []
    let last = performance.now()
    const tick = (now) => {
      window.__frames.push(now - last)
      last = now
      if (window.__frames.length < 10_000 && !window.__stop) requestAnimationFrame(tick)
    }
    window.__stop = false
    requestAnimationFrame(tick)
  })
  await page.mouse.move(from.x + 30, from.y + from.height / 2)
  await page.mouse.down()
  await page.mouse.move(from.x + 40, from.y + from.height / 2 + 2, { steps: 2 })
  const metric = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics')
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]))
  }
  const before = await metric()
  await page.evaluate(() => (window.__frames.length = 0))
  await page.mouse.move(to.x + to.width / 2, to.y + 4, { steps: 40 })
  const frames = await page.evaluate(() => window.__frames.slice())
  const after = await metric()
  // The watch is in place before the release: set up together, the release could
  // land first and the card be in its column before the count was taken.
  await page.evaluate(
    ({ index }) => {
      window.__drop = new Promise((resolve, reject) => {
        const column = document.querySelectorAll('[data-board-surface] [data-board-column]')[index]
        const count = () => column.querySelectorAll('[data-board-card]').length
        const before = count()
        let start = 0
        addEventListener('pointerup', () => (start = performance.now()), { capture: true, once: true })
        const observer = new MutationObserver(() => {
          if (!start || count() <= before) return
          observer.disconnect()
          requestAnimationFrame(() => resolve(performance.now() - start))
        })
        observer.observe(column, { childList: true, subtree: true })
        setTimeout(() => reject(new Error('the dropped card never showed in its column')), 10_000)
      })
    },
    { index: 2 },
  )
  await page.mouse.up()
  const drop = await page.evaluate(() => window.__drop)
  await page.evaluate(() => (window.__stop = true))
  const layouts = (after.LayoutCount - before.LayoutCount) / Math.max(frames.length, 1)
  const add = (key, value) => (figures[`${which}.${key}`] ??= []).push(value)
  add('load', load)
  add('frameP50', median(frames))
  add('frameMax', Math.max(...frames))
  add('layouts', layouts)
  add('drop', drop)
  if (page.errors.length) throw page.errors[0]
  await page.context().close()
}

try {
  for (let i = 0; i < runs; i++) {
    await measure('small')
    await measure('big')
    loads.push(os.loadavg()[0])
  }
} finally {
  await e2e.stop()
}

const fmt = (n, d = 1) => n.toFixed(d).padStart(12)
console.log(`board screen: 2,000 cards (10 x 100 + 1 x 1,000) vs 100 cards (10 x 10); median of ${runs}; load avg ${median(loads).toFixed(1)}`)
console.log('figure                                    big         small       ratio')
for (const [label, key, d] of [
  ['load to painted board (ms)', 'load', 1],
  ['drag frame interval p50 (ms)', 'frameP50', 1],
  ['drag frame interval max (ms)', 'frameMax', 1],
  ['layouts per drag frame', 'layouts', 2],
  ['drop to card on screen (ms)', 'drop', 1],
]) {
  const big = median(figures[`big.${key}`])
  const small = median(figures[`small.${key}`])
  console.log(`${label.padEnd(34)}${fmt(big, d)}${fmt(small, d)}${fmt(big / small, 2)}`)
}
