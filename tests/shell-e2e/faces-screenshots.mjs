#!/usr/bin/env node
// Screenshots of people's faces in the real shell: #general with reactions from
// several teammates and an own message they read, its "Read by" and reactions views,
// light and dark; then the home and settings screens in Khmer at 1280 px and at the
// window's minimum width (900 px), and the conversation in Khmer. Not a test: for
// looking at. Needs port 8080 free.
//
//   scripts/with-display node tests/shell-e2e/faces-screenshots.mjs [out-dir=/tmp/orvendal-shell-screens]
import fs from 'node:fs/promises'
import { By } from 'selenium-webdriver'
import { startStandIn } from '../browser-e2e/harness.mjs'
import { makeProfile, signIn, startKeyring, screenshotSteps, startShell } from './harness.mjs'

const outDir = process.argv[2] ?? '/tmp/orvendal-shell-screens'
const TEAM = 't_demo'
const CHANNEL = 'c_general'
await fs.mkdir(outDir, { recursive: true })
const service = await startStandIn({ port: 8080 })
const profile = await makeProfile()
const keyring = await startKeyring(profile.env)
const shell = await startShell({ profile })

const act = (as, action, fields) =>
  service.control('POST', '/_control/act', { as, action, team_id: TEAM, channel_id: CHANNEL, ...fields })
const { go, shown, escape, shot } = screenshotSteps(shell, outDir)

try {
  // A teammate's question with reactions, and the owner's answer read by three people.
  const question = (await act('u_lina', 'send_message', { content: 'Who can review the launch plan today?' })).result
  for (const [as, emoji] of [
    ['u_admin', '👍'],
    ['u_vuthy', '👍'],
    ['u_sophea', '👍'],
    ['u_owner', '👀'],
    ['u_admin', '👀'],
  ])
    await act(as, 'react', { message_id: question.id, emoji })
  const answer = (await act('u_owner', 'send_message', { content: 'I can, right after lunch.' })).result
  for (const as of ['u_admin', 'u_lina', 'u_vuthy']) await act(as, 'read', { message_id: answer.id })
  await act('u_lina', 'react', { message_id: answer.id, emoji: '🎉' })
  await act('u_sophea', 'react', { message_id: answer.id, emoji: '🎉' })

  await signIn(shell, service)
  await shown('nav[aria-label="Channels"] button', "the team's rooms", 30000)
  await shell.driver.manage().window().setRect({ width: 1280, height: 800 })
  for (const theme of ['light', 'dark']) {
    await shell.script(`localStorage.setItem("theme", "${theme}"); localStorage.setItem("locale", "en")`)
    await shell.reload()
    await go(`/chats/${CHANNEL}`)
    await shown(`[data-message-id="${answer.id}"] .chip`, 'the answer with its reactions', 30000)
    await shot(`faces-${theme}-en-conversation`)
    const bubble = await shell.driver.findElement(By.css(`[data-message-id="${answer.id}"] .bubble`))
    await shell.driver.actions().contextClick(bubble).perform()
    await shell.click(By.xpath('//*[@role="menuitem"][contains(normalize-space(),"Read by")]'))
    await shown('.person .initials', 'the readers')
    await shot(`faces-${theme}-en-read-by`)
    await escape()
    const question_ = await shell.driver.findElement(By.css(`[data-message-id="${question.id}"] .bubble`))
    await shell.driver.actions().contextClick(question_).perform()
    await shell.click(By.xpath('//*[@role="menuitem"][contains(normalize-space(),"See who reacted")]'))
    await shown('.person .face', 'the reactions')
    await shot(`faces-${theme}-en-reactions`)
    await escape()
  }
  for (const theme of ['light', 'dark']) {
    await shell.script(`localStorage.setItem("theme", "${theme}"); localStorage.setItem("locale", "km")`)
    await shell.reload()
    await shell.waitFor('return document.documentElement.lang === "km"', { message: 'the km page' })
    for (const width of [1280, 900]) {
      await shell.driver.manage().window().setRect({ width, height: 800 })
      await go('/home')
      await shown('nav[aria-label] button', 'home')
      await shot(`khmer-${theme}-home-${width}`)
      await go('/settings')
      await shown('[data-screen], main', 'settings')
      await shot(`khmer-${theme}-settings-${width}`)
    }
    await shell.driver.manage().window().setRect({ width: 1280, height: 800 })
    await go(`/chats/${CHANNEL}`)
    await shown(`[data-message-id="${answer.id}"] .chip`, 'the answer with its reactions', 30000)
    await shot(`khmer-${theme}-conversation`)
  }
} finally {
  await shell.stop()
  keyring.kill()
  await service.stop()
  await profile.remove()
}
