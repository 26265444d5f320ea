// Desktop notifications in the real shell. The account screen's switch: with it off, a
// teammate's message that comes while the window is hidden raises no desktop
// notification; turned on again, the next one does. A click on any notification still
// on screen, however many there are, opens its conversation. dunst is the desktop's
// notification server on the private session bus and dunstctl counts and clicks what it shows.
//
// The shell's front end talks to the service at http://localhost:8080, so the
// stand-in takes that port; the test is skipped when something else holds it.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { promisify } from 'node:util'
import { By } from 'selenium-webdriver'
import { startStandIn } from '../browser-e2e/harness.mjs'
import { poll, portFree, shellBinary, startDunst, startSignedInShell, xdotool } from './harness.mjs'

const exec = promisify(execFile)
const closeRequestTool = path.join(path.dirname(shellBinary()), 'x11_close_request') // built beside the shell
const SWITCH = '[role="switch"][aria-label="Notifications"]'

const displayed = async () => Number((await exec('dunstctl', ['count', 'displayed'])).stdout)

const free = await portFree(8080)

describe('desktop notifications in the shell', { skip: free ? false : 'port 8080 is in use' }, () => {
  let dunst
  let service
  let signedIn
  let shell

  before(async () => {
    // All shown at once, listed oldest first.
    dunst = await startDunst('    notification_limit = 0\n    sort = no\n')

    service = await startStandIn({ port: 8080 })
    signedIn = await startSignedInShell(service)
    shell = signedIn.shell
  })

  after(async () => {
    await signedIn?.stop()
    await service?.stop()
    await dunst?.stop()
  })

  async function flipTo(state) {
    // The user clicks the drawn switch; the checkbox itself lies under it.
    await shell.click(By.xpath('//label[.//input[@role="switch" and @aria-label="Notifications"]]'))
    await shell.waitFor(`return document.querySelector('${SWITCH}')?.getAttribute('aria-checked') === '${state}'`, {
      message: `the switch ${state === 'true' ? 'on' : 'off'}`,
    })
  }

  async function hideWindow() {
    const id = await poll('the main window', () => xdotool('search', '--onlyvisible', '--name', '^Orvendal$'))
    await exec(closeRequestTool, [id.split('\n')[0]])
    await poll(
      'the window in the background',
      async () => (await shell.invoke('plugin:window|is_focused', { label: 'main' })).ok === false,
    )
  }

  async function showWindow() {
    await shell.invokeOk('plugin:window|set_focus', { label: 'main' })
    await poll('the window back', () => xdotool('search', '--onlyvisible', '--name', '^Orvendal$'))
  }

  const teammateSays = (content, channel = 'c_general') =>
    service.control('POST', '/_control/act', { as: 'u_lina', action: 'send_message', channel_id: channel, content })

  const open = (path) =>
    shell.script(`history.pushState({}, "", "${path}"); dispatchEvent(new PopStateEvent("popstate"))`)

  test('off keeps a message in the background silent; on again, the next one is shown', async () => {
    // Signing in asks the desktop for the permission; the switch reads it when shown.
    await poll(
      'the permission granted',
      async () => (await shell.invoke('plugin:notification|is_permission_granted')).ok === true,
    )
    await shell.script('history.pushState({}, "", "/account"); dispatchEvent(new PopStateEvent("popstate"))')
    await shell.waitFor(`return document.querySelector('${SWITCH}')?.getAttribute('aria-checked') === 'true'`, {
      message: 'the switch on for a signed-in user the desktop lets notify',
      timeoutMs: 15000,
    })
    assert.equal(await displayed(), 0)

    await flipTo('false')
    // The choice outlives a reload of the page.
    await shell.reload()
    await shell.waitFor(`return document.querySelector('${SWITCH}')?.getAttribute('aria-checked') === 'false'`, {
      message: 'the switch still off after a reload',
      timeoutMs: 15000,
    })
    await hideWindow()
    await teammateSays('Lunch at noon?')
    // The page decides on a notice as a message comes in: the switch may only go back on
    // once this one has been handled (over the socket, or its catching up after the reload).
    await shell.waitFor(
      `return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s
         .get('channels').byId('c_general')?.last_message?.content === 'Lunch at noon?'`,
      { message: 'the first message in the page', timeoutMs: 30000 },
    )

    await showWindow()
    await flipTo('true')
    assert.deepEqual(await shell.invoke('plugin:notification|is_permission_granted'), { ok: true })
    await hideWindow()
    await teammateSays('Or at one?')
    // Both messages come in order over one socket: once the second is shown, the first
    // was handled already and raised nothing.
    await poll('the notification of the second message', async () => (await displayed()) > 0, 30000)
    assert.equal(await displayed(), 1)
  })

  test('every notification still shown opens its conversation when clicked, the 40th too', async () => {
    await exec('dunstctl', ['close-all'])
    await showWindow()
    await open('/home')
    await hideWindow()
    for (let n = 1; n <= 40; n++) await teammateSays(`Mockup ${n} for the inbox`, 'c_design')
    await poll('forty notifications shown', async () => (await displayed()) === 40, 60000)

    // dunst clicks and closes from the top of its list, the oldest shown first. The shell
    // shows them from threads of their own, so their order there need not be the messages'.
    // The page's navigations are recorded: the conversation may tidy its address once open.
    await shell.script(`window.__opened = [];
      for (const k of ['pushState', 'replaceState']) {
        const f = history[k].bind(history);
        history[k] = (s, t, u) => { window.__opened.push(String(u)); return f(s, t, u) };
      }`)
    const openedMessages = async () =>
      (await shell.script('return window.__opened'))
        .map((u) => /\/chats\/c_design\?message=([^&]+)/.exec(u)?.[1])
        .filter(Boolean)
    await exec('dunstctl', ['action', '0'])
    await poll('the oldest one opened', async () => new Set(await openedMessages()).size === 1, 30000)
    // The clicked one may stay on screen: close from the top until the newest is left.
    while ((await displayed()) > 1) await exec('dunstctl', ['close'])
    await exec('dunstctl', ['action', '0'])
    await poll('the 40th one opened', async () => new Set(await openedMessages()).size === 2, 30000)
  })
})
