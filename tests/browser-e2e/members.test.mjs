// Team members and devices in the web build against the real stand-in: the owner adds
// someone (who enrols with the QR code shown once), resets an authenticator, changes a
// role and removes a member; the devices screen signs another session out.
import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { enterCode, enterPhone, signInAs, waitForChannelList } from './flows.mjs'
import { startE2E } from './harness.mjs'
import { secretOf, totp } from './totp.mjs'

const ADMIN = { id: 'u_admin', phone: '+85512345679', national: '12345679', name: 'Mealea Chan' }
const VUTHY = { id: 'u_vuthy', national: '12345681' }

let e2e
let owner
before(async () => {
  e2e = await startE2E()
  owner = await signedIn()
  await owner.goto(e2e.url('/settings/members'))
  await owner.getByTestId('member-u_admin').waitFor()
})
after(async () => {
  await e2e?.stop()
})

async function signedIn(user) {
  const page = await e2e.newPage()
  await page.goto(e2e.url('/'))
  await signInAs(page, e2e.service, user)
  await waitForChannelList(page)
  return page
}

/** The QR dialog's provisioning URL, then closes it. */
async function takeEnrolment(page, title) {
  const dialog = page.getByRole('dialog', { name: title })
  const url = await dialog.getByTestId('totp-link').textContent()
  assert.match(url, /^otpauth:\/\/totp\//)
  await dialog.getByRole('button', { name: 'Done' }).click()
  await dialog.waitFor({ state: 'detached' })
  return url
}

/**
 * A first sign-in through the enrolment the admin opened and handed over: the person's
 * app scanned the QR code, so sign-in asks for its code straight away and never shows
 * the secret again.
 */
async function enrolWith(national, url) {
  const page = await e2e.newPage()
  await page.goto(e2e.url('/'))
  await enterPhone(page, national)
  await enterCode(page, totp(secretOf(url)))
  await waitForChannelList(page)
  return page
}

async function openMember(id) {
  await owner.goto(e2e.url('/settings/members'))
  await owner.getByTestId(`member-${id}`).click()
  await owner.getByTestId('member-phone').waitFor()
}

describe('team members', () => {
  it('adds a member, who signs in with the app set up from the QR code shown once', async () => {
    await owner.getByRole('button', { name: 'Add member' }).first().click()
    const sheet = owner.getByRole('dialog', { name: 'Add member' })
    await sheet.getByTestId('add-member-name').fill('Chanthy Ouk')
    await sheet.locator('input[type="tel"]').fill('12345690')
    await sheet.getByRole('button', { name: 'Add member' }).click()
    const url = await takeEnrolment(owner, 'New member QR code')
    // Once closed, the secret is shown nowhere on the page.
    assert.equal(await owner.getByTestId('totp-link').count(), 0)
    await owner.getByRole('button', { name: /Chanthy Ouk/ }).waitFor()

    const member = await enrolWith('12345690', url)
    assert.deepEqual(member.errors, [])
    await member.context().close()
  })

  it('resets a member’s authenticator: their next sign-in takes the code of the new one', async () => {
    await openMember(VUTHY.id)
    await owner.getByRole('button', { name: 'Reset 2FA' }).click()
    const url = await takeEnrolment(owner, 'New authenticator QR code')
    const member = await enrolWith(VUTHY.national, url)
    assert.deepEqual(member.errors, [])
    await member.context().close()
  })

  it('makes a member an admin and back, the second step confirmed', async () => {
    await openMember('u_sophea')
    await owner.getByRole('button', { name: 'Admin', exact: true }).click()
    await owner.getByText('Sophea Lim is now an admin').waitFor()
    await owner.getByRole('button', { name: 'Member', exact: true }).click()
    const confirm = owner.getByRole('alertdialog', { name: 'Remove admin access?' })
    await confirm.getByRole('button', { name: 'Remove access' }).click()
    await owner.getByText('Sophea Lim is now a member').waitFor()
    await owner.goto(e2e.url('/settings/members'))
    await owner.getByTestId('member-u_sophea').getByText('Member', { exact: true }).waitFor()
  })

  it('removes a member: their open client leaves the team', async () => {
    const admin = await signedIn(ADMIN)
    await openMember(ADMIN.id)
    await owner.getByRole('button', { name: 'Remove from team' }).click()
    await owner.getByRole('alertdialog', { name: 'Remove from team?' }).getByRole('button', { name: 'Remove' }).click()
    await owner.getByText('Mealea Chan was removed').waitFor()
    await owner.waitForURL((url) => url.pathname === '/settings/members')
    assert.equal(await owner.getByTestId('member-u_admin').count(), 0)
    // The demo team was the admin's only one: the client ends its session.
    await admin.locator('input[type="tel"]').waitFor()
    assert.equal(new URL(admin.url()).pathname, '/')
    await admin.getByText('You were removed from the team', { exact: false }).waitFor()
    assert.deepEqual(owner.errors, [])
    await admin.context().close()
  })
})

describe('devices', () => {
  it('lists two sessions of one user and signing one out ends that client’s session', async () => {
    const here = await signedIn()
    await here.goto(e2e.url('/settings/devices'))
    await here.getByTestId('this-device').waitFor()
    const others = here.getByTestId('other-device')
    await others.first().waitFor()
    assert.equal(await others.count(), 1)
    await others.first().click()
    await here
      .getByRole('alertdialog', { name: 'Sign out this device?' })
      .getByRole('button', { name: 'Sign out' })
      .click()
    await here.getByText('Device signed out').waitFor()
    await here.getByText('No other devices').waitFor()
    // The other client is back at the sign-in screen; this one stays signed in.
    await owner.locator('input[type="tel"]').waitFor()
    assert.equal(new URL(here.url()).pathname, '/settings/devices')
    assert.deepEqual(here.errors, [])
  })
})
