// Puts the sign-in page's first screen into the built index.html, so that the
// engine paints it while the app's script is still loading. The markup comes
// from the real components (scripts/prepaint.mjs renders them at build time);
// the page's head script decides whether it may show (see index.html), and the
// app's mount replaces it.
import { execFile } from 'node:child_process'
import { fileURLToPath, URL } from 'node:url'
import { Window } from 'happy-dom'
import postcss, { type AtRule, type ChildNode, type Rule } from 'postcss'
import type { Plugin } from 'vite'

const MOUNT = '<div id="app"></div>'

interface Screens {
  wide: string
  narrow: string
}

function render(): Promise<Screens> {
  const script = fileURLToPath(new URL('./prepaint.mjs', import.meta.url))
  return new Promise((resolve, reject) => {
    execFile(process.execPath, [script], { maxBuffer: 16 * 1024 * 1024 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`rendering the sign-in page failed: ${stderr || error.message}`))
      else resolve(JSON.parse(stdout) as Screens)
    })
  })
}

/** The root element of a rendered screen, marked with the layout it is for. */
export function markLayout(markup: string, layout: 'wide' | 'narrow'): string {
  const withoutComments = markup.replace(/<!--[\s\S]*?-->/g, '')
  const open = /^\s*<([a-z][a-z0-9-]*)/i.exec(withoutComments)
  if (!open) throw new Error('the rendered sign-in page has no root element')
  const at = open.index + open[0].length
  return `${withoutComments.slice(0, at)} data-prepaint-layout="${layout}"${withoutComments.slice(at)}`
}

const STYLE_SHEET = /\s*<link rel="stylesheet"([^>]*)>/

// States a pre-painted screen is never in (nothing is hovered or focused before
// the app runs); a selector is tested without them.
const USER_STATES = /::?(?:hover|focus-visible|focus-within|focus|active|before|after|placeholder|selection|-webkit-[a-z-]+|-moz-[a-z-]+)(?![a-z-])/g

/** Whether the selector list can apply to an element of one of the documents. */
function applies(selectors: string[], documents: Document[]): boolean {
  return selectors.some((selector) => {
    const plain = selector.replace(USER_STATES, '').trim() || '*'
    try {
      return documents.some((doc) => doc.querySelector(plain) !== null || doc.documentElement.matches(plain))
    } catch {
      return true // a selector the test cannot read stays
    }
  })
}

/**
 * The rules of the app's style sheet that apply to the given markup, in their
 * order, with the root rules of both themes: the pre-painted screen's styles.
 * Font faces are left out (the screen's English text is in the system's face).
 */
export function criticalCss(css: string, markup: string): string {
  const window = new Window()
  const documents = ['dark', 'light'].map((theme) => {
    const doc = new window.DOMParser().parseFromString(`<!doctype html><body><div id="app">${markup}</div>`, 'text/html')
    doc.documentElement.setAttribute('data-theme', theme)
    doc.documentElement.setAttribute('data-webview', 'webkitgtk')
    doc.documentElement.setAttribute('lang', 'en')
    return doc as unknown as Document
  })
  const root = postcss.parse(css)
  const animations = new Set<string>()
  const keep = (node: ChildNode): boolean => {
    if (node.type === 'rule') {
      const used = applies((node as Rule).selectors, documents)
      if (used) node.walkDecls(/^animation(-name)?$/, (d) => d.value.split(/[\s,]+/).forEach((n) => animations.add(n)))
      return used
    }
    if (node.type !== 'atrule') return false
    const at = node as AtRule
    if (at.name === 'media' || at.name === 'supports' || at.name === 'layer') {
      at.each((child) => {
        if (!keep(child)) child.remove()
      })
      return (at.nodes?.length ?? 0) > 0
    }
    return false
  }
  root.each((node) => {
    if (!keep(node)) node.remove()
  })
  // Keyframes of kept animations, now that every kept rule is known.
  postcss
    .parse(css)
    .walkAtRules(/keyframes$/, (at) => {
      if (animations.has(at.params)) root.append(at.clone())
    })
  void window.happyDOM.close()
  return root.toString()
}

/**
 * The sheet's link made non-blocking (an inactive medium, fetched at once and
 * applied by the app before it mounts) with the screen's own rules inline
 * before it, and before the scripts and their preloads: the shell answers the
 * page's requests in the order they were made.
 */
export function inlineCriticalStyles(html: string, critical: string): string {
  const link = STYLE_SHEET.exec(html)
  const firstScript = html.indexOf('<script type="module"')
  if (!link || firstScript < 0) throw new Error('index.html has no style sheet or no module script')
  const without = html.slice(0, link.index) + html.slice(link.index + link[0].length)
  const deferred = `<link rel="stylesheet" media="print" data-app-styles${link[1]}>`
  const inline = `<style nonce="__ORVENDAL_STYLE_NONCE__">${critical}</style>`
  return `${without.slice(0, firstScript)}${inline}\n    ${deferred}\n    ${without.slice(firstScript)}`
}

/** index.html with both layouts of the screen inside the app's mount point. */
export function injectScreens(html: string, screens: Screens): string {
  if (!html.includes(MOUNT)) throw new Error(`index.html has no ${MOUNT}`)
  const body = markLayout(screens.wide, 'wide') + markLayout(screens.narrow, 'narrow')
  return html.replace(MOUNT, `<div id="app" data-prepainted inert>${body}</div>`)
}

export function prepaintSignIn(): Plugin {
  let screens: Promise<Screens> | null = null
  // Only the app's own page: the development pages (timeline, gallery) build
  // their own index.html from this configuration, with an input of their own.
  let appPage = true
  return {
    name: 'orvendal:prepaint-sign-in',
    apply: 'build',
    configResolved(config) {
      appPage = !config.build.rollupOptions?.input
    },
    // Rendered beside the build, which takes longer.
    buildStart() {
      if (!appPage) return
      screens = render()
      screens.catch(() => undefined)
    },
    transformIndexHtml: {
      order: 'post',
      async handler(html, context) {
        if (!appPage || context.path !== '/index.html') return html
        const rendered = await (screens ?? render())
        const sheet = Object.values(context.bundle ?? {}).find(
          (file) => file.type === 'asset' && file.fileName.endsWith('.css'),
        )
        if (!sheet || sheet.type !== 'asset') throw new Error('the build has no style sheet')
        const critical = criticalCss(String(sheet.source), rendered.wide + rendered.narrow)
        return inlineCriticalStyles(injectScreens(html, rendered), critical)
      },
    },
  }
}
