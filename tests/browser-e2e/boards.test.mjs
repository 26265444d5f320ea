// The board screen in the web build against the real stand-in: columns and cards,
// drag and drop seen by a second client, zoom and panning.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { eventually, signInAs } from './flows.mjs'
import { startE2E } from './harness.mjs'

const BOARD = '/board/b_launch'

let e2e
before(async () => {
  e2e = await startE2E()
})
after(async () => {
  await e2e?.stop()
})

async function openBoard(options = {}) {
  const page = await e2e.newPage(options)
  await page.goto(e2e.url('/'))
  await signInAs(page, e2e.service)
  await page.goto(e2e.url(BOARD))
  await page.getByRole('region', { name: 'To do' }).waitFor()
  return page
}

const column = (page, name) => page.getByRole('region', { name, exact: true })
const cardTitles = (page, name) => column(page, name).locator('[data-board-card] .title').allTextContents()
const columnNames = (page) => page.locator('[data-board-surface] [data-board-column] h2').allTextContents()

/** Presses the mouse on `from`, moves past the slop, then to (x, y) in steps, and releases. */
async function dragTo(page, from, x, y) {
  const box = await from.boundingBox()
  const sx = box.x + Math.min(box.width / 2, 40)
  const sy = box.y + box.height / 2
  await page.mouse.move(sx, sy)
  await page.mouse.down()
  await page.mouse.move(sx + 10, sy + 2, { steps: 2 })
  await page.mouse.move(x, y, { steps: 12 })
  await page.waitForTimeout(50)
  await page.mouse.up()
}

describe('board screen', () => {
  it('adds a column and cards, and a second client sees cards and columns dragged into place', async () => {
    const page = await openBoard()
    const other = await openBoard()

    await page.getByRole('button', { name: 'Add another column' }).click()
    await page.getByRole('textbox', { name: 'New column' }).fill('Ideas')
    await page.keyboard.press('Enter')
    await column(page, 'Ideas').waitFor()
    await page.keyboard.press('Escape')

    await column(page, 'Ideas').getByRole('button', { name: 'Add a card' }).click()
    const title = column(page, 'Ideas').getByRole('textbox', { name: 'Title' })
    await title.fill('Alpha')
    await page.keyboard.press('Enter')
    await eventually(() => cardTitles(page, 'Ideas'), ['Alpha'])
    // The field empties and stays focused for the next card.
    await eventually(() => title.inputValue(), '')
    assert.equal(await title.evaluate((el) => el === document.activeElement), true)
    await page.keyboard.type('Beta')
    await page.keyboard.press('Enter')
    await eventually(() => cardTitles(page, 'Ideas'), ['Alpha', 'Beta'])
    await page.keyboard.press('Escape')
    await eventually(() => cardTitles(other, 'Ideas'), ['Alpha', 'Beta'])

    // A card to the top of another column.
    const first = column(page, 'To do').locator('[data-board-card]').first()
    const top = await first.boundingBox()
    await dragTo(page, column(page, 'Ideas').getByText('Beta'), top.x + top.width / 2, top.y + 4)
    const todo = ['Beta', 'Prepare the press kit', 'Decide the launch pricing', 'Write the FAQ page']
    await eventually(() => cardTitles(page, 'To do'), todo)
    await eventually(() => cardTitles(other, 'To do'), todo)
    await eventually(() => cardTitles(other, 'Ideas'), ['Alpha'])
    // The click that ends the drag opens nothing.
    assert.equal(await page.getByRole('dialog').count(), 0)

    // Dropping a card where it lies sends nothing.
    const writes = []
    page.on('request', (r) => r.method() !== 'GET' && writes.push(r.url()))
    const alpha = column(page, 'Ideas').getByText('Alpha')
    const a = await alpha.boundingBox()
    await dragTo(page, alpha, a.x + a.width / 2, a.y + a.height / 2)
    await page.waitForTimeout(300)
    assert.deepEqual(writes, [])

    // The "Done" column to the front, by its header.
    const lead = await column(page, 'To do').boundingBox()
    await dragTo(page, column(page, 'Done').locator('h2'), lead.x + 10, lead.y + 20)
    const order = ['Done', 'To do', 'In progress', 'Ideas']
    await eventually(() => columnNames(page), order)
    await eventually(() => columnNames(other), order)
    assert.deepEqual(page.errors, [])
    assert.deepEqual(other.errors, [])
    await page.context().close()
    await other.context().close()
  })

  it('two quick drags from one column both stick while the service answers slowly', async () => {
    const page = await openBoard()
    const [first, second] = (await cardTitles(page, 'To do')).slice(0, 2)
    const done = await cardTitles(page, 'Done')
    const dropAtEnd = async (title) => {
      const box = await column(page, 'Done').boundingBox()
      await dragTo(
        page,
        column(page, 'To do').getByText(title, { exact: true }),
        box.x + box.width / 2,
        box.y + box.height - 60,
      )
    }
    // Every answer comes late: the second drag is made before the first is answered.
    await e2e.service.control('POST', '/_control/faults', { delay_ms: 800 })
    try {
      await dropAtEnd(first)
      await dropAtEnd(second)
      // Under load the second drop can land above the first before it is drawn:
      // what matters is that both stay in Done, in the order shown.
      const both = (titles) => [...titles].sort()
      const expected = both([...done, first, second])
      await eventually(() => cardTitles(page, 'Done').then(both), expected)
      await page.waitForTimeout(3500)
    } finally {
      await e2e.service.control('POST', '/_control/faults', { delay_ms: 0 })
    }
    const shown = await cardTitles(page, 'Done')
    assert.deepEqual([...shown].sort(), [...done, first, second].sort())
    await page.reload()
    await column(page, 'Done').waitFor()
    await eventually(() => cardTitles(page, 'Done'), shown)
    const todo = await cardTitles(page, 'To do')
    assert.ok(!todo.includes(first) && !todo.includes(second), todo.join(', '))
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })

  it('zooms with the buttons and Ctrl+wheel, and pans the background with the mouse', async () => {
    const page = await openBoard({ width: 900, height: 700 })
    const percent = page.getByRole('button', { name: 'Reset zoom' })
    await page.getByRole('button', { name: 'Zoom in' }).click()
    await page.getByRole('button', { name: 'Zoom in' }).click()
    await page.getByRole('button', { name: 'Zoom in' }).click()
    await eventually(() => percent.textContent().then((s) => s.trim()), '150%')
    // The percentage rounds, so it reads 150% a frame before the animation reaches the top.
    await eventually(() => page.getByRole('button', { name: 'Zoom in' }).isDisabled(), true)

    const surface = page.locator('[data-board-surface]')
    const box = await surface.boundingBox()
    const scrollLeft = () => surface.evaluate((el) => Math.round(el.scrollLeft))
    const room = await surface.evaluate((el) => el.scrollWidth - el.clientWidth - el.scrollLeft)
    assert.ok(room > 150, `room to pan: ${room}`)
    // Pan on the background below the columns.
    const before = await scrollLeft()
    const y = box.y + box.height - 40
    await page.mouse.move(box.x + box.width / 2 + 60, y)
    await page.mouse.down()
    await page.mouse.move(box.x + box.width / 2 - 60, y, { steps: 6 })
    await page.mouse.up()
    const panned = (await scrollLeft()) - before
    assert.ok(Math.abs(panned - 120) <= 2, `panned by ${panned}`)

    // A small pan followed by a second press makes a double click: it opens no column
    // composer. A plain double click on the background does.
    const composer = page.getByRole('textbox', { name: 'New column' })
    const x = box.x + box.width / 2
    await page.mouse.move(x, y)
    await page.mouse.down()
    await page.mouse.move(x - 8, y, { steps: 4 })
    await page.mouse.up()
    await page.mouse.down({ clickCount: 2 })
    await page.mouse.up({ clickCount: 2 })
    await page.waitForTimeout(300)
    assert.equal(await composer.count(), 0)
    await page.waitForTimeout(700)
    await page.mouse.dblclick(x, y)
    await composer.waitFor()
    await page.keyboard.press('Escape')

    // Ctrl+wheel one notch out, anchored at the pointer.
    await page.mouse.move(box.x + 400, box.y + 200)
    await page.keyboard.down('Control')
    await page.mouse.wheel(0, 120)
    await page.keyboard.up('Control')
    await eventually(() => percent.textContent().then((s) => s.trim()), '125%')
    await percent.click()
    await eventually(() => percent.textContent().then((s) => s.trim()), '100%')
    assert.deepEqual(page.errors, [])
    await page.context().close()
  })
})
