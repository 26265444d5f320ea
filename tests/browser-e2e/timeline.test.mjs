// The timeline in Chromium against the stand-in service, on the development page
// that mounts the message list over the real chat store: a long channel scrolled
// to its start and back, a message arriving while the user reads older ones, and
// a picture that shows its placeholder before it loads.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'
import { rgbaToThumbHash } from 'thumbhash'
import { buildPage, fillChannel, launchChromium, pageFragment, servePage, startService } from './timelineHarness.mjs'

const LONG = Number(process.env.ORVENDAL_TIMELINE_MESSAGES ?? 5000)
let service, page, browser, session, served, longChannel

before(async () => {
  service = await startService()
  session = await service.signIn()
  const channel = await service.act('u_owner', 'create_channel', {
    team_id: 't_demo',
    name: 'long-history',
    member_ids: ['u_lina'],
  })
  longChannel = channel.channel.id
  await fillChannel(service, longChannel, LONG)
  buildPage(service.origin)
  served = await servePage()
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await served?.close()
  await service?.stop()
})

async function open(channelId) {
  page = await browser.newPage({ viewport: { width: 900, height: 700 } })
  page.setDefaultTimeout(60_000)
  await page.goto(`${served.url}#${pageFragment(session, channelId)}`)
  await page.locator('.scroller').waitFor()
  return page
}

const lastText = (n) => `Message ${n} of ${LONG}`
const distanceFromBottom = () =>
  page.locator('.scroller').evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight)

test(
  'a long channel opens at its newest message, scrolls to its start loading history, and jumps back',
  { timeout: 300_000 },
  async () => {
    await open(longChannel)
    await page.getByText(lastText(LONG)).waitFor()
    assert.ok((await distanceFromBottom()) <= 80, 'opens at the bottom')

    // Keep the view at the top: each page of older history is asked for near it.
    const start = page.getByText('This is the start of the conversation')
    for (let i = 0; i < 400 && !(await start.isVisible()); i++) {
      await page.locator('.scroller').evaluate((el) => {
        el.scrollTop = 0
        el.dispatchEvent(new WheelEvent('wheel', { deltaY: -100 }))
      })
      await page.waitForTimeout(120)
    }
    await start.waitFor({ state: 'visible' })
    await page.getByText(lastText(1)).waitFor()
    assert.ok((await page.locator('.item').count()) < 100, 'only the rows on screen are rendered')

    await page.getByRole('button', { name: 'Scroll to latest messages' }).click()
    await page.getByText(lastText(LONG)).waitFor()
    await page.waitForFunction(() => {
      const el = document.querySelector('.scroller')
      return el && el.scrollHeight - el.scrollTop - el.clientHeight <= 80
    })
  },
)

test('older messages arriving above keep the message the user reads in its place', async () => {
  await open(longChannel)
  await page.getByText(lastText(LONG)).waitFor()
  await page.waitForTimeout(800)
  const scroller = page.locator('.scroller')
  const heightBefore = await scroller.evaluate((el) => el.scrollHeight)
  // Older pages wait until the reader's row is noted.
  let release
  const held = new Promise((done) => (release = done))
  await page.route(/\/messages\?/, async (route) => {
    await held
    await route.continue()
  })
  // Near the top, but not at it: the row at the top of the view must not move when
  // the page lands (the old first message loses its name when its sender's earlier
  // messages arrive above it, and that must not shift the view either).
  await scroller.evaluate((el) => {
    el.dispatchEvent(new WheelEvent('wheel', { deltaY: -100 }))
    el.scrollTop = 300
  })
  await page.waitForTimeout(300)
  const reading = await page.evaluate(() => {
    const rows = [...document.querySelectorAll('[data-message-id]')]
    const row = rows.find((r) => r.getBoundingClientRect().top >= 0)
    return { id: row.dataset.messageId, top: row.getBoundingClientRect().top }
  })
  release()
  await page.waitForFunction((h) => document.querySelector('.scroller').scrollHeight > h + 1000, heightBefore)
  await page.waitForTimeout(500) // measurements settle
  const top = await page.evaluate(
    (id) => document.querySelector(`[data-message-id="${id}"]`)?.getBoundingClientRect().top,
    reading.id,
  )
  assert.ok(top !== undefined && Math.abs(top - reading.top) <= 4, `the row stayed (${reading.top} -> ${top})`)
})

test('a message arriving while the user reads older ones is counted and does not move the view', async () => {
  await open(longChannel)
  await page.getByText(lastText(LONG)).waitFor()
  await page.waitForTimeout(800) // the opening stick settles
  await page.mouse.move(450, 300)
  await page.mouse.wheel(0, -600)
  await page.waitForTimeout(400)
  const anchor = await page.locator('.scroller').evaluate((el) => el.scrollTop)
  const visibleBefore = await page.locator('[data-message-id]').first().getAttribute('data-message-id')

  await service.act('u_lina', 'send_message', { channel_id: longChannel, content: 'Fresh news' })
  await page.getByRole('button', { name: '1 new message' }).waitFor()
  const after = await page.locator('.scroller').evaluate((el) => el.scrollTop)
  assert.ok(Math.abs(after - anchor) <= 2, `the view stayed (${anchor} -> ${after})`)
  assert.equal(await page.locator('[data-message-id]').first().getAttribute('data-message-id'), visibleBefore)

  await service.act('u_lina', 'send_message', { channel_id: longChannel, content: 'More news' })
  await page.getByRole('button', { name: '2 new messages' }).click()
  await page.getByText('More news').waitFor()
  await page.waitForFunction(() => {
    const el = document.querySelector('.scroller')
    return el && el.scrollHeight - el.scrollTop - el.clientHeight <= 80
  })
})

test('a picture from the service shows its placeholder, then the picture', async () => {
  const { channel } = await service.act('u_owner', 'create_channel', {
    team_id: 't_demo',
    name: 'pictures',
    member_ids: ['u_lina'],
  })
  // Any picture will do: Chromium draws one.
  const scratch = await browser.newPage({ viewport: { width: 160, height: 120 } })
  await scratch.setContent('<body style="margin:0;background:linear-gradient(90deg,#c63,#36c)"></body>')
  const png = await scratch.screenshot()
  await scratch.close()
  const boundary = 'orvendal-e2e'
  const body = Buffer.concat([
    Buffer.from(
      `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="sky.png"\r\nContent-Type: image/png\r\n\r\n`,
    ),
    png,
    Buffer.from(`\r\n--${boundary}--\r\n`),
  ])
  const stored = await service.call(
    'POST',
    '/teams/t_demo/upload/file',
    { raw: body, contentType: `multipart/form-data; boundary=${boundary}` },
    session.token,
  )
  const rgba = new Uint8Array(8 * 6 * 4).map((_, i) => (i % 4 === 3 ? 255 : i % 4 === 0 ? 200 : 90))
  const blurHash = Buffer.from(rgbaToThumbHash(8, 6, rgba)).toString('base64')
  await service.act('u_lina', 'send_message', {
    channel_id: channel.id,
    content: '',
    file_url: stored.url,
    file_name: 'sky.png',
    file_mime_type: 'image/png',
    file_size: png.length,
    file_width: 160,
    file_height: 120,
    file_blur_hash: blurHash,
  })

  let release
  const held = new Promise((done) => (release = done))
  page = await browser.newPage({ viewport: { width: 900, height: 700 } })
  page.setDefaultTimeout(60_000)
  await page.route('**/media/**', async (route) => {
    await held
    await route.continue()
  })
  await page.goto(`${served.url}#${pageFragment(session, channel.id)}`)
  await page.locator('.blur-hash').waitFor({ state: 'visible' })
  const loaded = () =>
    page.evaluate(() => {
      const img = document.querySelector('.image .picture')
      return img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0
    })
  assert.equal(await loaded(), false, 'the picture is not there yet')
  release()
  await page.waitForFunction(() => {
    const img = document.querySelector('.image .picture')
    return img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0
  })
  assert.equal(await loaded(), true)
  await page.locator('.image').click()
  assert.deepEqual(await page.evaluate(() => window.__timeline.opened.value), [stored.url])
})

test('a conversation of thousands of messages held at once opens at its newest and then holds all of them', async () => {
  page = await browser.newPage({ viewport: { width: 900, height: 700 } })
  page.setDefaultTimeout(60_000)
  // The benchmark mode: 3,000 messages handed to the list at once, as the cache holds them.
  await page.goto(`${served.url}#bench=3000&phase=mount`)
  await page.waitForFunction(() => typeof window.__benchGo === 'function')
  await page.evaluate(() => window.__benchGo())
  const { bottomGap, rowGap } = await page.waitForFunction(() => window.__bench).then((h) => h.jsonValue())
  // The first painted frame already shows the newest rows at the bottom, each at its measured height.
  assert.ok(bottomGap < 1, `first paint at the bottom (${bottomGap} px above it)`)
  assert.ok(rowGap < 1, `rows placed one below the other at the first paint (${rowGap} px apart)`)
  await page.locator('[data-message-id="b2999"]').waitFor()
  assert.ok((await distanceFromBottom()) <= 80, 'opens at the bottom')
  // The older messages come above without moving the view.
  await page.waitForFunction(() => document.querySelector('.scroller').scrollHeight > 100_000)
  await page.waitForTimeout(300)
  assert.ok((await distanceFromBottom()) <= 80, 'still at the bottom')
  const start = page.getByText('This is the start of the conversation')
  for (let i = 0; i < 100 && !(await start.isVisible()); i++) {
    await page.locator('.scroller').evaluate((el) => {
      el.scrollTop = 0
      el.dispatchEvent(new Event('scroll'))
    })
    await page.waitForTimeout(50)
  }
  await page.locator('[data-message-id="b0"]').waitFor()
  await page.close()
})
