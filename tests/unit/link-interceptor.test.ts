// @vitest-environment-options {"settings": {"navigation": {"disableMainFrameNavigation": true}}}
// The opener's link interceptor as the shell injects it: the script text is taken
// from the shell's source and run in a DOM with a recording bridge.
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'

const source = readFileSync(resolve(process.cwd(), 'shell/src/plugins/opener/link_interceptor.cpp'), 'utf8')
const script = source.slice(source.indexOf('R"js(') + 5, source.indexOf(')js"'))

const invoke = vi.fn(() => Promise.resolve(null))
let interceptorPrevented = false

beforeAll(() => {
  Object.defineProperty(window, '__ORVENDAL_SHELL__', {
    value: {
      invoke: (...args: unknown[]) => invoke(...(args as [])),
      callback: () => 0,
      unregister: () => {},
      label: 'main',
    },
  })
  new Function(script)()
  // Runs after the interceptor: records its decision, then stops the DOM's own
  // navigation so no click leaves the test.
  window.addEventListener('click', (e) => {
    interceptorPrevented = e.defaultPrevented
    e.preventDefault()
  })
})

afterEach(() => {
  invoke.mockClear()
  document.body.innerHTML = ''
})

interface Case {
  name: string
  html: string
  click?: MouseEventInit
  pagePrevents?: boolean
  opens: string | null
}

const cases: Case[] = [
  {
    name: '_blank https link',
    html: '<a href="https://example.invalid/a" target="_blank">x</a>',
    opens: 'https://example.invalid/a',
  },
  { name: 'same-window link, plain click', html: '<a href="https://example.invalid/">x</a>', opens: null },
  {
    name: 'same-window link with Ctrl',
    html: '<a href="https://example.invalid/">x</a>',
    click: { ctrlKey: true },
    opens: 'https://example.invalid/',
  },
  {
    name: 'same-window link with Shift',
    html: '<a href="http://example.invalid/">x</a>',
    click: { shiftKey: true },
    opens: 'http://example.invalid/',
  },
  {
    name: 'middle click',
    html: '<a href="https://example.invalid/" target="_blank">x</a>',
    click: { button: 1 },
    opens: null,
  },
  {
    name: 'Alt held',
    html: '<a href="https://example.invalid/" target="_blank">x</a>',
    click: { altKey: true },
    opens: null,
  },
  {
    name: 'Meta held',
    html: '<a href="https://example.invalid/" target="_blank">x</a>',
    click: { metaKey: true },
    opens: null,
  },
  {
    name: 'mailto is sent (the scope refuses it)',
    html: '<a href="mailto:a@b.c" target="_blank">x</a>',
    opens: 'mailto:a@b.c',
  },
  { name: 'tel is sent (the scope refuses it)', html: '<a href="tel:+4912" target="_blank">x</a>', opens: 'tel:+4912' },
  { name: 'javascript: left to the browser', html: '<a href="javascript:void(0)" target="_blank">x</a>', opens: null },
  { name: 'file: left to the browser', html: '<a href="file:///etc/hosts" target="_blank">x</a>', opens: null },
  { name: 'anchor without href', html: '<a target="_blank">x</a>', opens: null },
  {
    name: 'click inside the anchor',
    html: '<a href="https://example.invalid/in" target="_blank"><span id="t">x</span></a>',
    opens: 'https://example.invalid/in',
  },
  {
    name: 'page already handled it',
    html: '<a href="https://example.invalid/" target="_blank">x</a>',
    pagePrevents: true,
    opens: null,
  },
]

describe('link interceptor', () => {
  it.each(cases)('$name', ({ html, click, pagePrevents, opens }) => {
    document.body.innerHTML = html
    const target = document.getElementById('t') ?? document.querySelector('a')!
    if (pagePrevents) target.addEventListener('click', (e) => e.preventDefault())
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, button: 0, ...click })
    target.dispatchEvent(event)
    if (opens === null) {
      expect(invoke).not.toHaveBeenCalled()
      if (!pagePrevents) expect(interceptorPrevented).toBe(false)
    } else {
      expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: opens })
      expect(interceptorPrevented).toBe(true)
    }
  })
})
