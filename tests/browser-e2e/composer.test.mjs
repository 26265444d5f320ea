// The composer in Chromium against the stand-in service, under the timeline on the
// development page that runs the real chat store: a mention picked by keyboard and
// sent with Enter arrives with its offsets, a card found by the "#" search, Shift+Enter
// keeps a multi-line draft, a pasted image becomes an attachment, typing sends
// activity frames, and the mention list stays at the caret while the user types.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'
import { buildPage, launchChromium, pageFragment, servePage, startService } from './timelineHarness.mjs'

const CHANNEL = 'c_design'
let service, browser, session, served

before(async () => {
  service = await startService()
  session = await service.signIn()
  buildPage(service.origin, 'dist-timeline-composer')
  served = await servePage('dist-timeline-composer')
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await served?.close()
  await service?.stop()
})

async function open() {
  const page = await browser.newPage({ viewport: { width: 900, height: 700 } })
  page.setDefaultTimeout(30_000)
  const sent = []
  let answered = false
  page.on('websocket', (ws) => {
    ws.on('framesent', (f) => sent.push(JSON.parse(f.payload)))
    ws.on('framereceived', () => (answered = true))
  })
  await page.goto(`${served.url}#${pageFragment(session, CHANNEL)}`)
  const field = page.getByLabel('Message...', { exact: true })
  await field.waitFor()
  // Typing frames are not kept for a socket the service has not answered yet:
  // on a loaded machine the first keys could otherwise come before that.
  for (let i = 0; i < 300 && !answered; i++) await page.waitForTimeout(100)
  return { page, field, sent }
}

async function lastMessage() {
  const reply = await service.call(
    'GET',
    `/teams/t_demo/channels/${CHANNEL}/messages?limit=1`,
    undefined,
    session.token,
  )
  return (reply.messages ?? reply).at(-1)
}

test('a mention picked by keyboard is sent with Enter and arrives with its offsets', async () => {
  const { page, field, sent } = await open()
  await field.click()
  await page.keyboard.type('  Hi @li')
  const list = page.getByRole('listbox', { name: 'Mention suggestions' })
  await list.getByRole('option', { name: /Lina Keo/ }).waitFor()
  await page.keyboard.press('Enter')
  assert.equal(await field.inputValue(), '  Hi @Lina Keo ')
  await page.keyboard.type('see 😀 #pre')
  await list.getByRole('option', { name: /Prepare the press kit/ }).waitFor()
  await page.keyboard.press('Tab')
  await page.keyboard.press('Enter')
  await page.waitForFunction(() => !document.querySelector('textarea').value)

  let message
  for (let i = 0; i < 50 && !message?.content?.startsWith('Hi @Lina'); i++) {
    message = await lastMessage()
    await page.waitForTimeout(100)
  }
  assert.equal(message.content, 'Hi @Lina Keo see 😀 #Prepare the press kit')
  const spans = message.mentions.map(({ kind, start_offset, length, user_id, card_id }) => ({
    kind,
    start_offset,
    length,
    id: user_id ?? card_id,
  }))
  assert.deepEqual(spans, [
    { kind: 'user', start_offset: 3, length: 9, id: 'u_lina' },
    { kind: 'card', start_offset: 20, length: 22, id: 'k_press_kit' },
  ])
  const activity = sent.filter((f) => f.type === 'activity').map((f) => f.payload)
  assert.deepEqual(activity[0], { channel_id: CHANNEL, kind: 'typing', state: 'start' })
  assert.deepEqual(activity.at(-1), { channel_id: CHANNEL, kind: 'typing', state: 'stop' })
  await page.close()
})

test('Shift+Enter keeps a multi-line draft and the bar grows with it', async () => {
  const { page, field } = await open()
  await field.click()
  const before = await field.evaluate((el) => el.offsetHeight)
  await page.keyboard.type('first line')
  await page.keyboard.press('Shift+Enter')
  await page.keyboard.type('second line')
  await page.keyboard.press('Shift+Enter')
  await page.keyboard.type('third')
  assert.equal(await field.inputValue(), 'first line\nsecond line\nthird')
  assert.ok((await field.evaluate((el) => el.offsetHeight)) > before, 'the field grew')
  for (let i = 0; i < 10; i++) await page.keyboard.press('Shift+Enter')
  assert.equal(await field.evaluate((el) => el.offsetHeight), 112, 'it stops at 112 px')
  await page.close()
})

test('an image pasted from the clipboard becomes an attachment', async () => {
  const { page, field } = await open()
  await field.click()
  await field.evaluate((el) => {
    const data = new DataTransfer()
    data.items.add(new File([new Uint8Array([137, 80, 78, 71])], 'shot.png', { type: 'image/png' }))
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }))
  })
  const attached = await page.evaluate(() => window.__timeline.attached.value)
  assert.equal(attached.length, 1)
  assert.match(attached[0], /^pasted-\d+\.png$/)
  assert.equal(await field.inputValue(), '')
  await page.close()
})

test('the mention list stays at the caret while the user types', async () => {
  const { page, field } = await open()
  await field.click()
  await page.keyboard.type('a longer line of text before the mention @')
  const list = page.getByRole('listbox', { name: 'Mention suggestions' })
  await list.waitFor()
  const box1 = await list.boundingBox()
  const field1 = await field.boundingBox()
  assert.ok(box1.x > field1.x + 100, 'the list starts at the trigger, not at the field')
  assert.ok(box1.y + box1.height < field1.y + field1.height / 2, 'the list sits above the caret line')
  await page.keyboard.type('v')
  await page.waitForTimeout(50)
  const box2 = await list.boundingBox()
  assert.equal(Math.round(box2.x), Math.round(box1.x), 'typing the query keeps it at the trigger')
  // A line break moves the next query, and the list follows it.
  await page.keyboard.press('Escape')
  await page.keyboard.press('Shift+Enter')
  await page.keyboard.type('@')
  await list.waitFor()
  await page.waitForTimeout(50)
  const box3 = await list.boundingBox()
  assert.ok(box3.x < box1.x - 100, 'the list moved to the new trigger')
  await page.close()
})
