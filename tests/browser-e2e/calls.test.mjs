// Calls and error reports in two browsers against the stand-in. The web build for
// this file uses the loopback media rooms (src/dev) in place of a media server and
// reports errors to the stand-in's own reporting key; the media server's address
// is answered here, in Node, by a room that tells each member who else is in it.
import assert from 'node:assert/strict'
import path from 'node:path'
import { after, before, describe, it } from 'node:test'
import { chromium } from 'playwright-core'
import { build } from 'vite'
import { DEMO_OWNER, signInAs, waitForChannelList } from './flows.mjs'
import { CHROMIUM_ARGS, repoRoot, routeToStandIn, serveWebBuild, startStandIn } from './harness.mjs'

const MEDIA_URL = 'ws://localhost:7880'
const REPORT_KEY = '0123456789abcdef0123456789abcdef'
const ADMIN = { id: 'u_admin', phone: '+85512345679', national: '12345679', name: 'Mealea Chan' }
const OUT = path.join(repoRoot, 'build/e2e-web-calls')

async function buildWeb() {
  const saved = { ...process.env }
  process.env.VITE_LOOPBACK_CALL_MEDIA = '1'
  process.env.VITE_ERROR_REPORTING_DSN = `http://${REPORT_KEY}@localhost:8080/1`
  try {
    await build({ root: repoRoot, logLevel: 'warn', build: { outDir: OUT, emptyOutDir: true } })
  } finally {
    for (const key of ['VITE_LOOPBACK_CALL_MEDIA', 'VITE_ERROR_REPORTING_DSN']) {
      if (key in saved) process.env[key] = saved[key]
      else delete process.env[key]
    }
  }
}

/** The media server's stand-in: rooms of members, each told the whole list after every change. */
function mediaRooms() {
  const rooms = new Map()
  const claims = (token) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString())
  function tell(room) {
    const members = rooms.get(room) ?? new Map()
    const list = [...members.values()].map(({ identity, name, mic, camera }) => ({ identity, name, mic, camera }))
    for (const m of members.values()) m.ws.send(JSON.stringify({ type: 'members', list }))
  }
  return (ws) => {
    const token = new URL(ws.url()).searchParams.get('access_token') ?? ''
    const { sub, name, video } = claims(token)
    const room = video.room
    if (!rooms.has(room)) rooms.set(room, new Map())
    const member = { identity: sub, name, mic: false, camera: false, ws }
    rooms.get(room).set(sub, member)
    ws.onMessage((text) => {
      const msg = JSON.parse(String(text))
      if (msg.type !== 'state') return
      member.mic = !!msg.mic
      member.camera = !!msg.camera
      tell(room)
    })
    ws.onClose(() => {
      rooms.get(room)?.delete(sub)
      tell(room)
    })
    tell(room)
  }
}

let service
let web
let browser
const contexts = []
const answerMedia = mediaRooms()

async function newPage() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } })
  contexts.push(context)
  await routeToStandIn(context, service)
  await context.routeWebSocket(`${MEDIA_URL}/**`, answerMedia)
  const page = await context.newPage()
  page.errors = []
  page.on('pageerror', (e) => page.errors.push(e))
  return page
}

async function signedIn(user, at) {
  const page = await newPage()
  await page.goto(web.origin + '/')
  await signInAs(page, service, user)
  await waitForChannelList(page)
  await page.goto(web.origin + at)
  await page.locator('[data-screen="ChatView"]').waitFor()
  // Connected: the call frames of the service reach this page from here on.
  await page.waitForFunction(
    () =>
      document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('chat').connection === 'online',
  )
  return page
}

const overlay = (page) =>
  page.getByRole('dialog', { name: /./ }).filter({ has: page.getByRole('button', { name: /End call|Decline/ }) })

before(async () => {
  await buildWeb()
  process.env.ORVENDAL_MEDIA_SECRET = 'loopback-media-secret'
  service = await startStandIn({
    args: ['--media-url', MEDIA_URL, '--media-key', 'loopback', '--report-key', REPORT_KEY],
  })
  web = await serveWebBuild(OUT)
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [...CHROMIUM_ARGS, '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
  })
})

after(async () => {
  for (const c of contexts) await c.close().catch(() => undefined)
  await browser?.close().catch(() => undefined)
  await web?.stop()
  await service?.stop()
})

describe('calls', () => {
  it('a one-to-one video call rings, is answered, shows both sides with their mute state, and ends on both with a log line', async () => {
    const dara = await signedIn(DEMO_OWNER, '/chats/d_owner_admin')
    const mealea = await signedIn(ADMIN, '/chats/d_owner_admin')

    await dara.getByRole('button', { name: 'Video call' }).click()
    await overlay(dara).getByText('Calling…').waitFor()
    const ringing = overlay(mealea)
    await ringing.getByText('Incoming video call').waitFor()
    await ringing.getByRole('button', { name: 'Accept' }).click()

    // Each side: the other's video fills the screen, the own camera in the corner.
    for (const [page, self, other] of [
      [dara, 'u_owner', 'u_admin'],
      [mealea, 'u_admin', 'u_owner'],
    ]) {
      const view = overlay(page)
      await view.locator(`[data-identity^="${other}:"] video[data-loopback-video]`).waitFor()
      await view.locator(`[data-identity^="${self}:"]`).waitFor()
      await view
        .getByText(/^\d+:\d\d$/)
        .first()
        .waitFor()
    }

    await overlay(dara).getByRole('button', { name: 'Mute' }).click()
    await overlay(dara).getByRole('button', { name: 'Unmute', pressed: true }).waitFor()
    await overlay(mealea).locator('[data-identity^="u_owner:"]').getByRole('img', { name: 'Microphone off' }).waitFor()
    assert.equal(await overlay(mealea).getByRole('button', { name: 'Mute', pressed: false }).count(), 1)

    await overlay(dara).getByRole('button', { name: 'End call' }).click()
    for (const page of [dara, mealea]) {
      await page
        .locator('[data-screen="ChatView"]')
        .getByText(/Video call · \d+:\d\d/)
        .first()
        .waitFor()
      await page
        .getByRole('dialog')
        .filter({ hasText: /Video call/ })
        .waitFor({ state: 'detached' })
    }
    assert.deepEqual([...dara.errors, ...mealea.errors], [])
    await Promise.all([dara, mealea].map((page) => page.context().close()))
  })

  it("a group call's banner appears in the channel for its members and lets them join", async () => {
    const dara = await signedIn(DEMO_OWNER, '/chats/c_general')
    const mealea = await signedIn(ADMIN, '/chats/c_general')
    const banner = (page) =>
      page.locator('[data-screen="ChatView"]').getByRole('status').filter({ hasText: 'Call in progress' })

    await dara.getByRole('button', { name: 'Audio call' }).click()
    await overlay(dara).getByRole('button', { name: 'End call' }).waitFor()
    await banner(mealea).getByText('1 person').waitFor()
    await banner(mealea).getByRole('button', { name: 'Join', exact: true }).click()

    // Both in the room, each seeing the other's tile; the banner gives way to the call.
    for (const [page, other] of [
      [dara, 'u_admin'],
      [mealea, 'u_owner'],
    ])
      await overlay(page).locator(`[data-identity^="${other}:"]`).waitFor()
    await banner(mealea).waitFor({ state: 'detached' })

    await overlay(mealea).getByRole('button', { name: 'End call' }).click()
    await banner(mealea).getByText('1 person').waitFor()
    await overlay(dara).getByRole('button', { name: 'End call' }).click()
    for (const page of [dara, mealea]) await banner(page).waitFor({ state: 'detached' })
    assert.deepEqual([...dara.errors, ...mealea.errors], [])
    await Promise.all([dara, mealea].map((page) => page.context().close()))
  })
})

/** The page's access token and the session it belongs to. */
async function sessionOf(page) {
  const token = await page.evaluate(() =>
    Object.values(localStorage).find((v) => /^eyJ[^.]*\.[^.]+\.[^.]+$/.test(v) && v.split('.')[1].length > 20),
  )
  const { sid } = JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString())
  return { token, sid }
}

const banner = (page) =>
  page.locator('[data-screen="ChatView"]').getByRole('status').filter({ hasText: 'Call in progress' })

describe('people who vanish from calls', () => {
  it('a participant whose session is ended elsewhere leaves the call; signed in again they may call', async () => {
    const dara = await signedIn(DEMO_OWNER, '/chats/c_general')
    const gone = await signedIn(ADMIN, '/chats/c_general')
    await dara.getByRole('button', { name: 'Audio call' }).click()
    await overlay(dara).getByRole('button', { name: 'End call' }).waitFor()
    await banner(gone).getByRole('button', { name: 'Join', exact: true }).click()
    await overlay(gone).getByRole('button', { name: 'End call' }).waitFor()

    // Another device of hers signs this one out: the service takes her out of the call.
    const { token, sid } = await sessionOf(gone)
    await service.control('DELETE', `/sessions/${sid}`, undefined, token)
    await gone.context().close()
    const mealea = await signedIn(ADMIN, '/chats/c_general')
    await banner(mealea).getByText('1 person').waitFor()

    // Dara hangs up: nobody is left, the call ends, and a new one can be placed.
    await overlay(dara).getByRole('button', { name: 'End call' }).click()
    await banner(mealea).waitFor({ state: 'detached' })
    await mealea.getByRole('button', { name: 'Audio call' }).click()
    await overlay(mealea).getByRole('button', { name: 'End call' }).waitFor()
    await banner(dara).getByText('1 person').waitFor()
    assert.equal(await mealea.getByText("You're already in a call").count(), 0)
    await overlay(mealea).getByRole('button', { name: 'End call' }).click()
    assert.deepEqual([...dara.errors, ...mealea.errors], [])
    await Promise.all([dara, mealea].map((page) => page.context().close()))
  })

  it("a deleted channel's call ends for those in it, who are then free to call", async () => {
    const { result } = await service.control('POST', '/_control/act', {
      as: 'u_owner',
      team_id: 't_demo',
      action: 'create_channel',
      name: 'war-room',
      member_ids: [ADMIN.id],
    })
    const channel = result?.channel?.id ?? result?.id
    assert.ok(channel, JSON.stringify(result))
    const mealea = await signedIn(ADMIN, `/chats/${channel}`)
    await mealea.getByRole('button', { name: 'Audio call' }).click()
    await overlay(mealea).getByRole('button', { name: 'End call' }).waitFor()

    const dara = await signedIn(DEMO_OWNER, '/chats/c_general')
    const { token } = await sessionOf(dara)
    await service.control('DELETE', `/teams/t_demo/channels/${channel}`, undefined, token)
    await overlay(mealea).waitFor({ state: 'detached' })
    await mealea.goto(web.origin + '/chats/c_general')
    await mealea.getByRole('button', { name: 'Audio call' }).click()
    await overlay(mealea).getByRole('button', { name: 'End call' }).waitFor()
    await banner(dara).getByText('1 person').waitFor()
    await overlay(mealea).getByRole('button', { name: 'End call' }).click()
    assert.deepEqual([...dara.errors, ...mealea.errors], [])
    await Promise.all([dara, mealea].map((page) => page.context().close()))
  })
})

describe('error reports', () => {
  it('an error thrown in a component reaches the service with its tag and the user id, and nothing else of the user', async () => {
    const page = await signedIn(DEMO_OWNER, '/chats/c_general')
    const token = await page.evaluate(() => Object.values(localStorage).find((v) => /^eyJ/.test(v)) ?? '')
    // A watcher of the root component that throws: Vue hands it to the application's error handler.
    await page.evaluate(() => {
      const root = document.querySelector('#app')._vnode.component
      root.proxy.$watch(
        () => {
          throw new Error('could not render for +85512345678')
        },
        () => undefined,
      )
    })
    // The page's envelopes also carry session updates; the error is the one with an exception.
    const events = async () =>
      (await service.control('GET', '/_control/reports')).reports.filter((r) => r.includes('"exception"'))
    let reports = []
    for (let i = 0; i < 50 && reports.length === 0; i++) {
      reports = await events()
      if (reports.length === 0) await new Promise((done) => setTimeout(done, 200))
    }
    assert.equal(reports.length, 1)
    const items = reports[0]
      .split('\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line))
    const event = items.find((item) => item.exception)
    // The message itself is user text as far as a report can tell: only its kind and length go.
    assert.equal(event.exception.values[0].value, '[text, 33 chars]')
    assert.equal(event.exception.values[0].type, 'Error')
    assert.equal(event.tags.context, 'vue')
    assert.deepEqual(event.user, { id: 'u_owner' })
    assert.equal(event.breadcrumbs, undefined)
    for (const leak of ['85512345678', 'Dara Sok', token].filter(Boolean)) assert.ok(!reports[0].includes(leak), leak)
  })
})
