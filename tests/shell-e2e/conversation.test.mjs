// The conversation screen in the real shell against the stand-in: a conversation on
// screen is read once its hidden window is back in front, and the jump to the newest
// message lands on the real bottom, a picture there shown whole above the composer.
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
import { teamUploader } from '../browser-e2e/flows.mjs'
import { makePng } from '../browser-e2e/pngFixture.mjs'
import { poll, portFree, shellBinary, startSignedInShell, xdotool } from './harness.mjs'

const exec = promisify(execFile)
const closeRequestTool = path.join(path.dirname(shellBinary()), 'x11_close_request') // built beside the shell
const GENERAL = 'c_general'

const free = await portFree(8080)

describe('the conversation screen in the shell', { skip: free ? false : 'port 8080 is in use' }, () => {
  let service
  let signedIn
  let shell

  before(async () => {
    service = await startStandIn({ port: 8080 })
    signedIn = await startSignedInShell(service)
    shell = signedIn.shell
  })

  after(async () => {
    await signedIn?.stop()
    await service?.stop()
  })

  const store = (name) => `document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('${name}')`
  const open = async (channel) => {
    await shell.script(`history.pushState({}, "", "/chats/${channel}"); dispatchEvent(new PopStateEvent("popstate"))`)
    await shell.waitFor('return !!document.querySelector(".chat-view textarea")', { message: 'the composer' })
  }
  const unreadIn = (channel) => shell.script(`return ${store('unread')}.countFor('${channel}')`)
  const focused = async () => (await shell.invoke('plugin:window|is_focused', { label: 'main' })).ok

  async function hideWindow() {
    const id = await poll('the main window', () => xdotool('search', '--onlyvisible', '--name', '^Orvendal$'))
    await exec(closeRequestTool, [id.split('\n')[0]])
    await poll('the window in the background', async () => (await focused()) === false)
  }

  async function showWindow() {
    await shell.invokeOk('plugin:window|set_focus', { label: 'main' })
    await poll('the window back in front', async () => (await focused()) === true)
  }

  test('a conversation on screen is marked read when the hidden window is shown and focused again', async () => {
    await open(GENERAL)
    await poll('general read on opening', async () => (await unreadIn(GENERAL)) === 0, 30000)
    await hideWindow()
    await service.control('POST', '/_control/act', {
      as: 'u_lina',
      action: 'send_message',
      channel_id: GENERAL,
      content: 'Written while the window was away',
    })
    await poll('the message unread in the hidden window', async () => (await unreadIn(GENERAL)) === 1, 30000)

    await showWindow()
    await poll('general read again, its badge gone', async () => (await unreadIn(GENERAL)) === 0, 30000)
    const badge = await shell.script(
      `return [...document.querySelectorAll('nav[aria-label="Channels"] button')]
         .find((b) => b.querySelector('.name')?.textContent.trim() === 'general')?.querySelector('.badge')?.textContent ?? ''`,
    )
    assert.equal(badge.trim(), '')
  })

  test('jump to bottom with a picture as the last message shows the picture whole above the composer', async () => {
    await open(GENERAL)
    // The user turns the mouse wheel to read older messages...
    const id = (await poll('the main window', () => xdotool('search', '--onlyvisible', '--name', '^Orvendal$'))).split(
      '\n',
    )[0]
    await xdotool('mousemove', '--window', id, '800', '400')
    await poll(
      'the scroll-to-bottom button',
      async () => {
        await xdotool('click', '--repeat', '5', '--delay', '40', '4')
        return shell.script(`return !!document.querySelector('.chat-view .down button')`)
      },
      30000,
    )
    // ...when a teammate posts a tall picture, never drawn or measured on this screen.
    const png = makePng(300, 400, (x, y) => [40 + (x % 200), 90, 120 + (y % 120)])
    const stored = await (await teamUploader(service))({ name: 'tall.png', type: 'image/png', bytes: png })
    await service.control('POST', '/_control/act', {
      as: 'u_lina',
      action: 'send_message',
      channel_id: GENERAL,
      content: '',
      file_url: stored.url,
      file_name: 'tall.png',
      file_mime_type: 'image/png',
      file_size: png.length,
      file_width: 300,
      file_height: 400,
    })
    // The new-message button jumps as the scroll-to-bottom button does.
    await shell.waitFor(`return !!document.querySelector('.chat-view .new button')`, {
      message: 'the new-message button',
      timeoutMs: 30000,
    })
    await shell.click(By.css('.chat-view .new button'))

    const placement = `
      const view = document.querySelector('.chat-view')
      const el = view.querySelector('.scroller')
      const last = [...view.querySelectorAll('[data-message-id]')].filter((r) => r.querySelector('.image')).at(-1)
      if (!last) return null
      const picture = last.getBoundingClientRect()
      const composer = view.querySelector('.bottom').getBoundingClientRect()
      const header = view.querySelector('.top').getBoundingClientRect()
      return {
        toEnd: Math.round(el.scrollHeight - el.scrollTop - el.clientHeight),
        whole: picture.top >= header.bottom - 1 && picture.bottom <= composer.top + 1,
        jumpShown: !!view.querySelector('.new button, .down button'),
        loaded: !!last.querySelector('img')?.complete,
      }`
    // Landed: at the real bottom, the picture (drawn and loaded) whole between the
    // header and the composer, and no jump button left to press.
    let last = null
    await poll(
      'the picture whole above the composer, at the real bottom',
      async () => {
        last = await shell.script(placement)
        return last && last.whole && last.toEnd <= 1 && !last.jumpShown && last.loaded
      },
      30000,
    ).catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(last)}`)
    })
  })
})
