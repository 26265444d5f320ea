// A PDF shown in the file preview. pdf.js is loaded on first use, runs its
// parser in its worker (served from our own assets) and never evaluates code
// from the file; no annotation layer is built, so nothing in a document can
// act on the page. Every page gets a placeholder of its size; only the pages
// near the view are drawn (see pdfPages), one at a time.
import type { PDFDocumentProxy, PDFPageProxy, RenderTask } from 'pdfjs-dist'
import { PDF_PAGE_CAP, pageWindow, pagesToRelease, renderScale, type PageBox } from './pdfPages'

type PdfLib = typeof import('pdfjs-dist')

let loading: Promise<PdfLib> | null = null

// The data of the fourteen standard fonts, shipped among our own assets. A PDF may
// name one without embedding it; drawn with a system font in its place, the glyphs
// keep the PDF's positions but not their own widths, and words break apart ("P age").
const FONT_DIR = '/node_modules/pdfjs-dist/standard_fonts/'
const STANDARD_FONTS = import.meta.glob<string>('/node_modules/pdfjs-dist/standard_fonts/*.{pfb,ttf}', {
  query: '?url',
  import: 'default',
})

/** What pdf.js asks of the page for data it does not find in the file: the standard fonts only. */
class BundledFontData {
  async fetch({ kind, filename }: { kind: string; filename: string }): Promise<Uint8Array> {
    const url = kind === 'standardFontDataUrl' ? STANDARD_FONTS[FONT_DIR + filename] : undefined
    if (!url) throw new Error(`no ${kind} data for ${filename}`)
    const response = await fetch(await url())
    if (!response.ok) throw new Error(`font data ${filename}: ${response.status}`)
    return new Uint8Array(await response.arrayBuffer())
  }
}

/** pdf.js and its worker's address, fetched once. */
export function loadPdfLib(): Promise<PdfLib> {
  loading ??= Promise.all([import('pdfjs-dist/legacy/build/pdf.mjs'), import('./pdfWorker')]).then(
    ([lib, worker]) => {
      lib.GlobalWorkerOptions.workerSrc = worker.default
      return lib as unknown as PdfLib
    },
    (e: unknown) => {
      loading = null
      throw e
    },
  )
  return loading
}

export interface PdfPreviewHost {
  /** The scrolling element; the pages are placed in `pages` inside it. */
  scroller: HTMLElement
  pages: HTMLElement
  onLayout(total: number, capped: boolean): void
  onPageRendered(page: number): void
  onCurrentPage(page: number): void
}

interface LivePage {
  canvas: HTMLCanvasElement
  text: { cancel(): void } | null
}

export class PdfPreview {
  private closed = false
  private doc: PDFDocumentProxy | null = null
  private lib: PdfLib | null = null
  private wrappers: HTMLElement[] = []
  private boxes: PageBox[] = []
  private live = new Map<number, LivePage>()
  private task: RenderTask | null = null
  private pumping = false
  private frame = 0
  private resize: ResizeObserver | null = null
  private readonly onScroll = () => this.schedule()

  constructor(private readonly host: PdfPreviewHost) {}

  get isClosed(): boolean {
    return this.closed
  }

  async open(bytes: Uint8Array, lib?: PdfLib): Promise<void> {
    this.lib = lib ?? (await loadPdfLib())
    if (this.closed) return
    const loadingTask = this.lib.getDocument({
      data: bytes,
      isEvalSupported: false,
      enableXfa: false,
      // The worker asks the page for font data, which comes from the bundle above.
      useSystemFonts: false,
      useWorkerFetch: false,
      BinaryDataFactory: BundledFontData,
    })
    const doc = await loadingTask.promise
    if (this.closed) {
      void doc.destroy().catch(() => undefined)
      return
    }
    this.doc = doc
    await this.layout()
  }

  /** Placeholders for every page up to the cap, sized from each page's own box. */
  private async layout(): Promise<void> {
    const doc = this.doc!
    const count = Math.min(doc.numPages, PDF_PAGE_CAP)
    this.host.onLayout(doc.numPages, doc.numPages > PDF_PAGE_CAP)
    this.host.scroller.addEventListener('scroll', this.onScroll, { passive: true })
    if (typeof ResizeObserver !== 'undefined') {
      this.resize = new ResizeObserver(() => this.rescale())
      this.resize.observe(this.host.pages)
    }
    for (let n = 1; n <= count; n++) {
      const page = await doc.getPage(n)
      if (this.closed) return
      const base = page.getViewport({ scale: 1 })
      const wrapper = document.createElement('div')
      wrapper.className = 'pdf-page'
      wrapper.dataset.page = String(n)
      wrapper.dataset.baseWidth = String(base.width)
      wrapper.style.aspectRatio = `${base.width} / ${base.height}`
      wrapper.style.setProperty('--scale-factor', String(this.fitScale(base.width)))
      this.host.pages.appendChild(wrapper)
      this.wrappers.push(wrapper)
      page.cleanup()
      // The first screenful is drawn while the rest is laid out.
      if (n === 1 || n % 8 === 0 || n === count) this.schedule()
    }
  }

  private fitScale(baseWidth: number): number {
    const width = this.host.pages.clientWidth
    return width > 0 ? width / baseWidth : 1
  }

  private rescale(): void {
    for (const w of this.wrappers)
      w.style.setProperty('--scale-factor', String(this.fitScale(Number(w.dataset.baseWidth))))
    this.schedule()
  }

  private schedule(): void {
    if (this.closed || this.frame) return
    this.frame = requestAnimationFrame(() => {
      this.frame = 0
      void this.pump()
    })
  }

  private measure(): PageBox[] {
    const boxes = this.boxes
    boxes.length = 0
    for (const w of this.wrappers) boxes.push({ top: w.offsetTop, height: w.offsetHeight })
    return boxes
  }

  private windowNow() {
    const s = this.host.scroller
    return pageWindow(this.measure(), s.scrollTop, s.clientHeight)
  }

  /** Draws the wanted pages one after another, releasing the far ones first. */
  private async pump(): Promise<void> {
    if (this.pumping) return
    this.pumping = true
    try {
      while (!this.closed) {
        const view = this.windowNow()
        this.host.onCurrentPage(view.current)
        for (const n of pagesToRelease(this.live.keys(), view.keep, view.current)) this.release(n)
        const next = view.render.find((n) => !this.live.has(n))
        if (next === undefined) break
        await this.renderPage(next)
      }
    } finally {
      this.pumping = false
    }
  }

  private async renderPage(n: number): Promise<void> {
    const doc = this.doc
    const wrapper = this.wrappers[n - 1]
    if (!doc || !wrapper) return
    let page: PDFPageProxy | null = null
    const canvas = document.createElement('canvas')
    const entry: LivePage = { canvas, text: null }
    // Held from the start, so the pump does not pick it again while it draws.
    this.live.set(n, entry)
    try {
      page = await doc.getPage(n)
      if (this.closed) return
      const base = page.getViewport({ scale: 1 })
      const fit = this.fitScale(base.width)
      const viewport = page.getViewport({
        scale: renderScale(fit, globalThis.devicePixelRatio ?? 1, base.width, base.height),
      })
      canvas.width = Math.floor(viewport.width)
      canvas.height = Math.floor(viewport.height)
      const context = canvas.getContext('2d')
      if (!context) return
      wrapper.appendChild(canvas)
      this.task = page.render({ canvasContext: context, canvas, viewport })
      await this.task.promise
      this.task = null
      if (this.closed || this.live.get(n) !== entry) return
      this.host.onPageRendered(n)
      await this.addTextLayer(page, wrapper, fit, entry)
    } catch (e) {
      if (!this.closed && (e as { name?: string })?.name !== 'RenderingCancelledException')
        console.warn('[file-preview] page failed to render', n)
    } finally {
      this.task = null
      page?.cleanup()
    }
  }

  private async addTextLayer(page: PDFPageProxy, wrapper: HTMLElement, fit: number, entry: LivePage): Promise<void> {
    const lib = this.lib!
    const container = document.createElement('div')
    container.className = 'textLayer'
    wrapper.appendChild(container)
    try {
      const layer = new lib.TextLayer({
        textContentSource: page.streamTextContent(),
        container,
        viewport: page.getViewport({ scale: fit }),
      })
      entry.text = layer
      await layer.render()
    } catch {
      if (this.closed) return
      console.warn('[file-preview] no text layer for this page')
      container.remove()
    }
  }

  /** Gives a drawn page's pixels back; its placeholder keeps the page's place. */
  private release(n: number): void {
    const entry = this.live.get(n)
    if (!entry) return
    this.live.delete(n)
    entry.text?.cancel()
    // A zero-sized canvas frees its backing store at once rather than when collected.
    entry.canvas.width = 0
    entry.canvas.height = 0
    const wrapper = this.wrappers[n - 1]
    if (wrapper) wrapper.replaceChildren()
  }

  /** Stops after the page being drawn, and gives everything back. */
  close(): void {
    if (this.closed) return
    this.closed = true
    if (this.frame) cancelAnimationFrame(this.frame)
    this.frame = 0
    this.task?.cancel()
    this.host.scroller.removeEventListener('scroll', this.onScroll)
    this.resize?.disconnect()
    for (const n of [...this.live.keys()]) this.release(n)
    try {
      this.lib?.TextLayer.cleanup()
    } catch {
      // nothing to release
    }
    void this.doc?.destroy().catch(() => undefined)
    this.doc = null
  }

  /** How many canvases hold pixels now (the benchmark reads it). */
  get livePages(): number {
    return this.live.size
  }
}
