// The home view and the direct list over 1,000 rooms and 1,000 direct
// conversations (the benchmark's page, no service): only the rows near the
// visible part are drawn, yet every section, the far end of the list and
// keyboard focus moving row to row all work.
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { ROOT, launchChromium, servePage } from './timelineHarness.mjs'

const FOLDER = 'dist-lists-e2e'
let served
let browser
let page

before(async () => {
  const built = spawnSync(
    'npx',
    [
      'vite',
      'build',
      '--logLevel',
      'error',
      '--config',
      'src/dev/lists/vite.config.ts',
      '--outDir',
      path.join(ROOT, FOLDER),
      '--emptyOutDir',
    ],
    { cwd: ROOT, stdio: 'inherit' },
  )
  assert.equal(built.status, 0, 'building the lists page')
  served = await servePage(FOLDER)
  browser = await launchChromium()
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } })
  await page.goto(served.url.replace('/src/dev/timeline/', '/src/dev/lists/'))
  await page.waitForFunction(() => window.__lists)
})
after(async () => {
  await browser?.close()
  await served?.close()
})

const drawnRows = () => page.locator('nav button.row').count()
const scrollTo = (where) =>
  page.evaluate((w) => {
    const el = document.querySelector('.ptr')
    el.scrollTop = w === 'end' ? el.scrollHeight : 0
  }, where)

async function inView(row) {
  await row.waitFor()
  const [box, view] = await Promise.all([row.boundingBox(), page.locator('.ptr').boundingBox()])
  assert.ok(box.y >= view.y && box.y + box.height <= view.y + view.height + 1, 'the row is in view')
}

describe('long lists', () => {
  it('home: draws a window of rows, keeps the pinned rows and every section, reaches the last room', async () => {
    await page.evaluate(() => window.__lists.home())
    const drawn = await drawnRows()
    assert.ok(drawn > 10 && drawn < 150, `rows drawn on mount: ${drawn}`)
    assert.equal(await page.locator('.reorder-list > li').count(), 5)
    for (const heading of ['Unread', 'Channels', 'Archived'])
      await page.getByRole('heading', { name: heading }).waitFor({ state: 'attached' })
    // A section below the visible part draws its first row alone, short as it may be.
    for (const section of ['Channels', 'Archived'])
      assert.equal(await page.getByRole('region', { name: section }).locator('button.row').count(), 1, section)

    await scrollTo('end')
    await page.getByRole('button', { name: /^random-999\b/ }).waitFor()
    assert.ok((await drawnRows()) < 200)
    // Back at the top, the first unread rooms are drawn where the scroller shows them.
    await scrollTo('start')
    await inView(page.getByRole('button', { name: /^sales-301\b/ }))
    await inView(page.getByRole('button', { name: /^design-140\b/ }))
  })

  it('home: Tab moves focus row after row past the drawn window', async () => {
    await page.evaluate(() => window.__lists.home())
    const channels = page.getByRole('region', { name: 'Channels' })
    await channels.locator('button.row').first().focus()
    const names = new Set()
    for (let i = 0; i < 80; i++) {
      await page.keyboard.press('Tab')
      const name = await page.evaluate(() => {
        const el = document.activeElement
        return el?.matches('nav button.row') ? el.querySelector('.name')?.textContent : null
      })
      assert.ok(name, `focus left the rows after ${i + 1} presses`)
      names.add(name)
    }
    assert.equal(names.size, 80)

    // The focused row stays drawn while the list scrolls far away from it; the rows
    // drawn at the far end still sit where the scroller shows them.
    await scrollTo('end')
    await inView(page.getByRole('button', { name: /^random-999\b/ }))
    assert.ok(await page.evaluate(() => document.activeElement?.matches('nav button.row')))
  })

  it('home: focus moving on faster than the frames still finds each next row drawn', async () => {
    await page.evaluate(() => window.__lists.home())
    await scrollTo('start')
    await page.getByRole('region', { name: 'Channels' }).locator('button.row').first().focus()
    // Each step waits for the page's own work (Vue draws in microtasks) but lets no
    // frame come, so no scroll event tells the list where the view went.
    const reached = await page.evaluate(async () => {
      for (let step = 0; step < 60; step++) {
        const li = document.activeElement?.closest('li[data-index]')
        const next = li?.parentElement?.querySelector(`li[data-index="${Number(li.dataset.index) + 1}"] button.row`)
        if (!next) return step
        next.focus()
        for (let k = 0; k < 20; k++) await Promise.resolve()
      }
      return 60
    })
    assert.equal(reached, 60)
  })

  it('search: a new query fills the view in its own frame and draws the rows below it right after', async () => {
    await page.evaluate(() => window.__lists.search(''))
    const [inKeyFrame, settled] = await page.evaluate(async () => {
      const field = document.querySelector('input[type="search"]')
      const view = document.querySelector('.results').getBoundingClientRect()
      // How far the drawn rows reach past the view's bottom edge, and how many there are.
      const reach = () => {
        const rows = [...document.querySelectorAll('#app button.row')]
        return { count: rows.length, below: rows.at(-1).getBoundingClientRect().bottom - view.bottom }
      }
      field.value = 'd'
      field.dispatchEvent(new Event('input', { bubbles: true }))
      const first = await new Promise((done) => requestAnimationFrame(() => done(reach())))
      await new Promise((done) => setTimeout(done, 200))
      return [first, reach()]
    })
    assert.ok(inKeyFrame.below >= 0, `the key's frame leaves the view's end empty: ${JSON.stringify(inKeyFrame)}`)
    assert.ok(settled.count > inKeyFrame.count && settled.below > 64, `rows below the view: ${JSON.stringify(settled)}`)
    await page.getByRole('button', { name: /^design-250\b/ }).waitFor({ state: 'attached' })
  })

  it('direct list: draws a window of rows and reaches the last conversation', async () => {
    await page.evaluate(() => window.__lists.dm())
    const drawn = await drawnRows()
    assert.ok(drawn > 10 && drawn < 150, `rows drawn on mount: ${drawn}`)
    await scrollTo('end')
    await page.getByRole('button', { name: /^Teammate 999\b/ }).waitFor()
  })
})
