#!/usr/bin/env node
// Renders the sign-in page's first screen (English, signed out) in a wide and a
// narrow window and prints both as JSON: { wide, narrow }. Runs in a process of
// its own: the page's modules expect a window, which is set up here from
// happy-dom, and nothing of it may leak into the build that asked.
import { fileURLToPath } from 'node:url'
import { Window } from 'happy-dom'
import { createServer } from 'vite'

process.env.NODE_ENV = 'production'
const root = fileURLToPath(new URL('..', import.meta.url))
const GLOBALS = ['document', 'navigator', 'localStorage', 'sessionStorage', 'location', 'history', 'matchMedia',
  'HTMLElement', 'Element', 'Node', 'requestAnimationFrame', 'cancelAnimationFrame', 'getComputedStyle']

const window = new Window({ url: 'http://localhost/', width: 1280, height: 800 })
Object.defineProperty(globalThis, 'window', { value: window, configurable: true, writable: true })
for (const name of GLOBALS) {
  const value = typeof window[name] === 'function' && name[0] === name[0].toLowerCase() ? window[name].bind(window) : window[name]
  Object.defineProperty(globalThis, name, { value, configurable: true, writable: true })
}

const server = await createServer({
  root,
  logLevel: 'error',
  server: { middlewareMode: true, hmr: false, ws: false },
  appType: 'custom',
  optimizeDeps: { noDiscovery: true, include: [] },
})
try {
  const { renderSignInScreen } = await server.ssrLoadModule('/src/prepaint/signInScreen.ts')
  const wide = await renderSignInScreen()
  window.happyDOM.setViewport({ width: 600, height: 800 })
  const narrow = await renderSignInScreen()
  process.stdout.write(JSON.stringify({ wide, narrow }))
} finally {
  await server.close()
  await window.happyDOM.close()
}
