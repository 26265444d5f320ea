#!/usr/bin/env node
// Screenshots of the real shell's files tab (with its media viewer and a PDF's preview), a
// board card's file preview, a file whose name hides its type behind U+202E (its row in the
// conversation and its preview), and the members, devices and settings screens: light and dark,
// English and Khmer, at 1280 px and at the window's minimum width, as the X server shows
// the window. Not a test: for looking at. Needs port 8080 free.
//
//   scripts/with-display node tests/shell-e2e/screens-screenshots.mjs [out-dir] [combos] [widths] [screens]
//   e.g. ... /tmp/shots dark-km,light-en 900 files,settings
import fs from 'node:fs/promises'
import { By } from 'selenium-webdriver'
import { postTeamFile, teamUploader } from '../browser-e2e/flows.mjs'
import { startStandIn } from '../browser-e2e/harness.mjs'
import { makePdf } from '../browser-e2e/pdfFixture.mjs'
import { makePng } from '../browser-e2e/pngFixture.mjs'
import { makeProfile, signIn, startKeyring, screenshotSteps, startShell } from './harness.mjs'

const outDir = process.argv[2] ?? '/tmp/orvendal-shell-screens'
const combos = (process.argv[3] ?? 'light-en,light-km,dark-en,dark-km').split(',')
const widths = (process.argv[4] ?? '1280,900').split(',').map(Number)
const only = process.argv[5]?.split(',')
const want = (screen) => !only || only.includes(screen)

await fs.mkdir(outDir, { recursive: true })
const service = await startStandIn({ port: 8080 })
const profile = await makeProfile()
const keyring = await startKeyring(profile.env)
const shell = await startShell({ profile })

const { settle, go, shown, gone, escape, shot } = screenshotSteps(shell, outDir)
const openFile = (name) =>
  shell.click(
    By.xpath(
      `//div[contains(@class,"file-row")][.//*[contains(normalize-space(),"${name}")]]//button[contains(@class,"main")]`,
    ),
  )

try {
  // A picture and a PDF in #general, and a PDF on a card of the launch board.
  const pdf = Buffer.from(makePdf(3))
  await postTeamFile(service, {
    name: 'sky.png',
    type: 'image/png',
    bytes: makePng(480, 320, (x, y) => [200 - x / 4, 80 + y / 3, 60 + x / 3]),
  })
  await postTeamFile(service, { name: 'plan.pdf', type: 'application/pdf', bytes: pdf })
  // "report" + U+202E + "fdp.exe" would read "reportexe.pdf".
  const disguised = 'report\u202Efdp.exe'
  await postTeamFile(service, {
    name: disguised,
    type: 'text/plain',
    bytes: Buffer.from('Not a PDF at all: the name said so only backwards.\n'),
  })
  const stored = await (await teamUploader(service))({ name: 'budget.pdf', type: 'application/pdf', bytes: pdf })
  await service.control('POST', '/_control/act', {
    as: 'u_owner',
    action: 'board',
    team_id: 't_demo',
    method: 'PATCH',
    path: '/b_launch/cards/k_faq',
    body: { attachments: [{ url: stored.url, name: 'budget.pdf', size: pdf.length, mime_type: 'application/pdf' }] },
  })

  await signIn(shell, service)
  await shown('nav[aria-label="Channels"] button', "the team's rooms", 30000)
  for (const combo of combos) {
    const [theme, locale] = combo.split('-')
    await shell.script(`localStorage.setItem("theme", "${theme}"); localStorage.setItem("locale", "${locale}")`)
    await shell.reload()
    await shell.waitFor(`return document.documentElement.lang === "${locale}"`, { message: `the ${locale} page` })
    for (const width of widths) {
      await shell.driver.manage().window().setRect({ width, height: 800 })
      const tag = `${theme}-${locale}-${width}`
      if (want('files')) {
        await go('/files')
        await shown('[data-screen="FilesView"] .file-row', 'the files')
        await shot(`files-${tag}`)
        await openFile('sky.png')
        await shown('[data-screen="MediaViewerModal"] img[alt]', 'the viewer')
        await settle(700)
        await shot(`viewer-${tag}`)
        await escape()
        await gone('[data-screen="MediaViewerModal"]', 'the viewer closed')
        await openFile('plan.pdf')
        await shown('[data-screen="FilePreviewModal"] .pdf-page canvas', "the PDF's preview", 30000)
        await settle(700)
        await shot(`preview-${tag}`)
        await escape()
        await gone('[data-screen="FilePreviewModal"]', 'the preview closed')
      }
      if (want('names')) {
        await go('/chats/c_general')
        const row = `[...document.querySelectorAll("button.file-row")].find((r) => r.textContent.includes("reportfdp"))`
        await shell.waitFor(`return !!${row}`, { message: "the disguised file's row", timeoutMs: 30000 })
        await shell.script(`${row}.scrollIntoView({ block: "center" })`)
        await shot(`name-row-${tag}`)
        await shell.script(`${row}.click()`)
        await shown('[data-screen="FilePreviewModal"] pre.text', "the disguised file's preview", 30000)
        await shot(`name-preview-${tag}`)
        await escape()
        await gone('[data-screen="FilePreviewModal"]', 'the preview closed')
      }
      if (want('card')) {
        await go('/board/b_launch')
        await shown('[data-board-card]', 'the board')
        await shell.click(By.xpath('//*[@data-board-card][contains(normalize-space(), "FAQ")]'))
        await shown('.card-files-section .row', "the card's files")
        await shot(`card-${tag}`)
        await shell.click(By.css('.card-files-section .row button'))
        await shown('[data-screen="FilePreviewModal"] .pdf-page canvas', "the card's PDF", 30000)
        await settle(700)
        await shot(`card-preview-${tag}`)
        await escape()
        await gone('[data-screen="FilePreviewModal"]', "the card's preview closed")
        await escape()
      }
      for (const [name, route, screen] of [
        ['members', '/settings/members', 'MembersView'],
        ['devices', '/settings/devices', 'DevicesView'],
        ['settings', '/settings', 'SettingsView'],
      ]) {
        if (!want(name)) continue
        await go(route)
        await shown(`[data-screen="${screen}"]`, name)
        await settle(900)
        await shot(`${name}-${tag}`)
      }
    }
  }
} finally {
  await shell.stop()
  keyring.kill()
  await service.stop()
  await profile.remove()
}
