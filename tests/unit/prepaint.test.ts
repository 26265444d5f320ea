// The pre-painted sign-in screen: the inline rules cut from the app's sheet,
// the markup's placement, and the hand-over to the app at mount.
import { describe, expect, it, vi } from 'vitest'
import { criticalCss, inlineCriticalStyles, injectScreens } from '../../scripts/prepaintPlugin'
import { APP_STYLES_PATIENCE_MS, applyAppStyles, releasePrepaintedScreen } from '@/bootstrap'

const MARKUP =
  '<main class="login wide" data-v-1><h1 class="title" data-v-1>Sign in</h1><button data-v-2>Next</button></main>'

describe('criticalCss', () => {
  const SHEET = [
    ':root,[data-theme=dark]{--bg:#000}',
    '[data-theme=light]{--bg:#fff}',
    '.login[data-v-1]{display:flex;animation:fade .2s}',
    '.other[data-v-9]{color:red}',
    'button:hover{color:blue}',
    '.title[data-v-1]::before{content:""}',
    '@media (min-width:48rem){.title[data-v-1]{font-size:2rem}.other{color:red}}',
    '@media print{.other{color:red}}',
    '@font-face{font-family:X;src:url(x.woff2)}',
    '@keyframes fade{from{opacity:0}}',
    '@keyframes spin{to{rotate:1turn}}',
  ].join('')

  it('keeps the rules that can apply to the screen, in both themes, and drops the rest', () => {
    const out = criticalCss(SHEET, MARKUP)
    for (const kept of [
      ':root,[data-theme=dark]{--bg:#000}',
      '[data-theme=light]{--bg:#fff}',
      '.login[data-v-1]{',
      'button:hover{color:blue}',
      '.title[data-v-1]::before',
      '@media (min-width:48rem){.title[data-v-1]{font-size:2rem}}',
      '@keyframes fade',
    ])
      expect(out, kept).toContain(kept)
    for (const dropped of ['.other', '@media print', '@font-face', '@keyframes spin'])
      expect(out, dropped).not.toContain(dropped)
    expect(out.indexOf(':root')).toBeLessThan(out.indexOf('.login'))
  })
})

describe('the built page', () => {
  const HTML =
    '<head><script type="module" src="/assets/index.js"></script>' +
    '<link rel="modulepreload" href="/assets/vendor.js">' +
    '<link rel="stylesheet" crossorigin href="/assets/style.css"></head><body><div id="app"></div></body>'

  it('puts both layouts in the mount point and the sheet behind inline rules, before the scripts', () => {
    const out = inlineCriticalStyles(
      injectScreens(HTML, { wide: `<!--[-->${MARKUP}<!--]-->`, narrow: '<main class="login">x</main>' }),
      '.login{display:flex}',
    )
    expect(out).toContain(
      '<div id="app" data-prepainted inert><main data-prepaint-layout="wide" class="login wide" data-v-1>',
    )
    expect(out).toContain('<main data-prepaint-layout="narrow" class="login">x</main></div>')
    expect(out).not.toContain('<!--')
    const inline = out.indexOf('<style nonce="__ORVENDAL_STYLE_NONCE__">.login{display:flex}</style>')
    const sheet = out.indexOf(
      '<link rel="stylesheet" media="print" data-app-styles crossorigin href="/assets/style.css">',
    )
    expect(inline).toBeGreaterThan(0)
    expect(sheet).toBeGreaterThan(inline)
    expect(out.indexOf('<script type="module"')).toBeGreaterThan(sheet)
    expect(out.match(/rel="stylesheet"/g)).toHaveLength(1)
  })
})

describe('the hand-over at mount', () => {
  function sheetLink(loaded: boolean): HTMLLinkElement {
    const link = document.createElement('link')
    link.setAttribute('data-app-styles', '')
    link.media = 'print'
    if (loaded) Object.defineProperty(link, 'sheet', { value: {} })
    document.head.append(link)
    return link
  }

  it('applies the app sheet at once when it is in, else once it loads or fails', async () => {
    const ready = sheetLink(true)
    await applyAppStyles()
    expect(ready.media).toBe('all')
    ready.remove()

    for (const event of ['load', 'error']) {
      const link = sheetLink(false)
      let applied = false
      const done = applyAppStyles().then(() => (applied = true))
      await Promise.resolve()
      expect(applied, event).toBe(false)
      expect(link.media).toBe('print')
      link.dispatchEvent(new Event(event))
      await done
      expect(link.media, event).toBe('all')
      link.remove()
    }
  })

  it('applies the sheet after a while when its load went unheard (it failed before the start-up listened)', async () => {
    vi.useFakeTimers()
    try {
      const link = sheetLink(false)
      const done = applyAppStyles()
      await vi.advanceTimersByTimeAsync(APP_STYLES_PATIENCE_MS - 1)
      expect(link.media).toBe('print')
      await vi.advanceTimersByTimeAsync(1)
      await done
      expect(link.media).toBe('all')
      link.remove()
    } finally {
      vi.useRealTimers()
    }
  })

  it('makes the mount point live again', () => {
    const root = document.createElement('div')
    root.setAttribute('data-prepainted', '')
    root.setAttribute('inert', '')
    releasePrepaintedScreen(root)
    expect(root.hasAttribute('data-prepainted') || root.hasAttribute('inert')).toBe(false)
  })
})
