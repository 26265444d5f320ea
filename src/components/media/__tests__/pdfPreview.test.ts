import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { PdfPreview } from '../pdfPreview'

beforeEach(() => {
  vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => setTimeout(() => fn(0), 0))
  vi.stubGlobal('cancelAnimationFrame', (id: number) => clearTimeout(id))
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({} as never)
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

/** A document of `pages` pages whose page `held` does not finish drawing until cancelled. */
function fakeLib(pages: number, held: number) {
  const drawn: number[] = []
  const cancelled: number[] = []
  const destroy = vi.fn(() => Promise.resolve())
  const page = (n: number) => ({
    getViewport: ({ scale }: { scale: number }) => ({ width: 595 * scale, height: 842 * scale }),
    cleanup: vi.fn(),
    streamTextContent: () => ({}),
    render: () => {
      let fail!: (e: Error) => void
      const promise =
        n === held
          ? new Promise<void>((_, reject) => (fail = reject))
          : Promise.resolve().then(() => void drawn.push(n))
      return {
        promise,
        cancel: () => {
          cancelled.push(n)
          fail?.(Object.assign(new Error('cancelled'), { name: 'RenderingCancelledException' }))
        },
      }
    },
  })
  const doc = { numPages: pages, getPage: vi.fn(async (n: number) => page(n)), destroy }
  const lib = {
    getDocument: vi.fn(() => ({ promise: Promise.resolve(doc) })),
    TextLayer: Object.assign(
      class {
        render = () => Promise.resolve()
        cancel = vi.fn()
      },
      { cleanup: vi.fn() },
    ),
  }
  return { lib: lib as never, doc, drawn, cancelled, destroy }
}

function host() {
  const scroller = document.createElement('div')
  const pages = document.createElement('div')
  scroller.appendChild(pages)
  document.body.appendChild(scroller)
  return { scroller, pages, onLayout: vi.fn(), onPageRendered: vi.fn(), onCurrentPage: vi.fn() }
}

const settle = () => new Promise((r) => setTimeout(r, 20))

describe('the PDF preview', () => {
  it('opens without running code from the file and lays out every page', async () => {
    const f = fakeLib(30, 0)
    const h = host()
    const preview = new PdfPreview(h)
    await preview.open(new Uint8Array([1]), f.lib)
    await settle()
    expect((f.lib as { getDocument: ReturnType<typeof vi.fn> }).getDocument.mock.calls[0][0]).toMatchObject({
      isEvalSupported: false,
      enableXfa: false,
    })
    expect(h.onLayout).toHaveBeenCalledWith(30, false)
    expect(h.pages.querySelectorAll('.pdf-page')).toHaveLength(30)
    preview.close()
  })

  it('closing while page 5 draws stops there and gives everything back', async () => {
    const f = fakeLib(30, 5)
    const h = host()
    const preview = new PdfPreview(h)
    await preview.open(new Uint8Array([1]), f.lib)
    await vi.waitFor(() => expect(f.doc.getPage).toHaveBeenCalledWith(5))
    await settle()
    const asked = f.doc.getPage.mock.calls.length
    preview.close()
    await settle()
    expect(f.cancelled).toEqual([5])
    expect(f.drawn).toEqual([1, 2, 3, 4])
    expect(f.destroy).toHaveBeenCalledTimes(1)
    expect(f.doc.getPage.mock.calls.length).toBe(asked)
    expect(h.pages.querySelectorAll('canvas')).toHaveLength(0)
  })

  it('a preview closed before the document opened destroys it at once', async () => {
    const f = fakeLib(3, 0)
    const preview = new PdfPreview(host())
    const opening = preview.open(new Uint8Array([1]), f.lib)
    preview.close()
    await opening
    expect(f.destroy).toHaveBeenCalledTimes(1)
    expect(f.doc.getPage).not.toHaveBeenCalled()
  })
})
