// Steps a person takes, shared by the browser tests.
import assert from 'node:assert/strict'
import http from 'node:http'
import { secretOf, totp } from './totp.mjs'
export const DEMO_OWNER = { id: 'u_owner', phone: '+85512345678', national: '12345678', name: 'Dara Sok' }
export const DEMO_TEAM = 't_demo'

// The sign-in buttons in the three languages.
const NEXT = /^(Next|បន្ទាប់|下一步)$/
const VERIFY = /^(Verify|ផ្ទៀងផ្ទាត់|验证)$/

/** Types the national digits and presses Next (the dial code is the default +855). */
export async function enterPhone(page, national) {
  await page.locator('input[type="tel"]').fill(national)
  await page.getByRole('button', { name: NEXT }).click()
}

export async function enterCode(page, code) {
  const field = page.locator('input[autocomplete="one-time-code"]')
  await field.waitFor()
  await field.fill(code)
  await page.getByRole('button', { name: VERIFY }).click()
}

/**
 * A code of the user's authenticator that has not signed in yet. Each code signs
 * in once; after three sign-ins within one 30 s step the next step's code is
 * awaited.
 */
export async function freshCode(service, phone) {
  const deadline = Date.now() + 40_000
  for (;;) {
    const res = await service.request('GET', `/_control/totp?phone=${encodeURIComponent(phone)}`)
    if (res.status === 200) return res.json.code
    if (res.status !== 409 || Date.now() > deadline) throw new Error(`no authenticator code: ${res.status} ${res.text}`)
    await new Promise((resolve) => setTimeout(resolve, 1000))
  }
}

/**
 * Signs the demo owner in over the stand-in's own API and gives a function that uploads
 * a file as them: messages and avatars take only the team's own uploads.
 */
export async function teamUploader(service) {
  const start = await service.control('POST', '/auth/start', { phone: DEMO_OWNER.phone })
  const code = await freshCode(service, DEMO_OWNER.phone)
  const session = await service.control('POST', '/auth/verify_totp', { user_id: start.user_id, code })
  return ({ name, type, bytes }) => uploadFile(service.origin, session.token, name, type, bytes)
}

/**
 * Uploads a file as the demo owner (signed in over the stand-in's own API) and has
 * Lina post it in #general, as a team file the clients find in the files tab.
 */
/** Lina posts a file to #general; `size` is the size the message announces (default: the real one). */
export async function postTeamFile(service, { name, type, bytes, size = bytes.length }) {
  const stored = await (await teamUploader(service))({ name, type, bytes })
  await service.control('POST', '/_control/act', {
    as: 'u_lina',
    action: 'send_message',
    channel_id: 'c_general',
    content: '',
    file_url: stored.url,
    file_name: name,
    file_mime_type: type,
    file_size: size,
  })
}

function uploadFile(origin, token, name, type, bytes) {
  const boundary = 'orvendal-e2e-upload'
  const body = Buffer.concat([
    Buffer.from(
      `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${name}"\r\nContent-Type: ${type}\r\n\r\n`,
    ),
    bytes,
    Buffer.from(`\r\n--${boundary}--\r\n`),
  ])
  return new Promise((resolve, reject) => {
    const req = http.request(
      `${origin}/teams/${DEMO_TEAM}/upload/file`,
      {
        method: 'POST',
        headers: { authorization: `Bearer ${token}`, 'content-type': `multipart/form-data; boundary=${boundary}` },
      },
      (res) => {
        const chunks = []
        res.on('data', (c) => chunks.push(c))
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString()
          if (res.statusCode !== 200) reject(new Error(`upload: ${res.statusCode} ${text}`))
          else resolve(JSON.parse(text))
        })
      },
    )
    req.on('error', reject)
    req.end(body)
  })
}

/** A returning user: phone, then the authenticator's current code (from the stand-in's control API). */
export async function signInAs(page, service, user = DEMO_OWNER) {
  await enterPhone(page, user.national)
  // A code of the step before the current one is still taken, but on a loaded
  // machine the clock can pass into the next step between reading the code and
  // sending it, and the code is refused: then a fresh one is entered.
  for (let attempt = 1; ; attempt++) {
    await enterCode(page, await freshCode(service, user.phone))
    try {
      await page.waitForURL((url) => url.pathname !== '/', { timeout: attempt < 3 ? 15_000 : 30_000 })
      return
    } catch (e) {
      if (new URL(page.url()).pathname !== '/') return
      if (attempt >= 3) throw e
    }
  }
}

/** `as` does `action` in the demo team through the stand-in's control API; resolves with its answer. */
export function actInTeam(service, as, action, fields = {}) {
  return service.control('POST', '/_control/act', { as, action, team_id: DEMO_TEAM, ...fields })
}

/** A new page of `e2e` (options as for newPage), signed in as the demo owner, with the team's rooms listed. */
export async function signedInPage(e2e, options) {
  const page = await e2e.newPage(options)
  await page.goto(e2e.url('/'))
  await signInAs(page, e2e.service)
  await waitForChannelList(page)
  return page
}

/** Resolves once the signed-in layout shows the team's rooms in the sidebar. */
export async function waitForChannelList(page) {
  await page.getByRole('navigation', { name: 'Channels' }).getByRole('button').first().waitFor()
}

/** Resolves once `read()` deep-equals `expected`, polling for up to 5 s; else fails with the last value. */
export async function eventually(read, expected) {
  const deadline = Date.now() + 5000
  let last
  while (Date.now() < deadline) {
    last = await read()
    try {
      assert.deepEqual(last, expected)
      return
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 100))
    }
  }
  assert.deepEqual(last, expected)
}

/** Lina Keo, of the demo team and of "Side Project" (seed), signs in for the first time, enrolling her authenticator. */
export async function signInLina(page, e2e) {
  await page.goto(e2e.url('/'))
  await enterPhone(page, '12345680')
  const url = await page.getByRole('link', { name: 'Open authenticator app' }).getAttribute('href')
  await page.getByRole('button', { name: 'Enter code manually' }).click()
  await page.getByRole('button', { name: 'I saved them' }).click()
  await enterCode(page, totp(secretOf(url)))
  await page.waitForURL(e2e.url('/home'))
  await waitForChannelList(page)
}

/** Switches to the team named `teamName` from the rail. */
export async function switchTeam(page, teamName) {
  await page.getByRole('button', { name: 'Switch workspace' }).click()
  await page.getByRole('button', { name: new RegExp(teamName) }).click()
}
