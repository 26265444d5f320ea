import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { downloadPage, serve, type DownloadPage, type TestServer } from '@/data/downloads/__tests__/harness'

describe('saving a file on the desktop', () => {
  // Set up in hooks: loading a fresh page of modules is slow on a busy machine.
  let server: TestServer
  let page: DownloadPage
  beforeEach(async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    server = await serve()
    page = await downloadPage({ mediaOrigin: server.origin })
  })
  afterEach(async () => {
    await page.dispose()
    await server.close()
  })

  it('saves the cached copy under a safe name where the user chose', async () => {
    server.routes.set('/q.pdf', { body: '%PDF-1' })
    page.fs.saveDialogAnswer = join(page.fs.base(7), 'chosen.pdf')
    const result = await page.dl.saveFileToUser(
      `${server.origin}/q.pdf`,
      '../q3:report?.pdf',
      'application/pdf',
      'Save',
    )
    expect(result).toEqual({ status: 'saved', location: 'chosen.pdf' })
    expect(readFileSync(page.fs.saveDialogAnswer, 'utf8')).toBe('%PDF-1')
    const dialog = page.bridge.callsOf('plugin:dialog|save')[0] as { options: { defaultPath: string } }
    expect(dialog.options.defaultPath).toBe(join(page.fs.base(7), 'q3_report_.pdf'))
    expect(await page.dl.lookupCachedFile(`${server.origin}/q.pdf`)).not.toBeNull()
  })
})

describe('saving a file on a plain web page', () => {
  let dl: typeof import('@/data/downloads/index')
  const written: Blob[] = []
  const removed = vi.fn(async () => {})

  beforeEach(async () => {
    vi.resetModules()
    written.length = 0
    removed.mockClear()
    dl = await import('@/data/downloads/index')
  })
  afterEach(() => {
    delete (window as { showSaveFilePicker?: unknown }).showSaveFilePicker
  })

  function picker(impl: () => Promise<unknown>) {
    const fn = vi.fn(impl)
    ;(window as { showSaveFilePicker?: unknown }).showSaveFilePicker = fn
    return fn
  }
  const handle = {
    name: 'picked.pdf',
    remove: removed,
    createWritable: async () => ({
      write: async (b: Blob) => void written.push(b),
      close: async () => {},
      abort: async () => {},
    }),
  }

  it('writes into the picked file, offering the type and extension', async () => {
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('%PDF'))
    const pick = picker(async () => handle)
    expect(await dl.saveFileToUser('https://m.example/a.pdf', 'a.pdf', 'application/pdf', 'Save')).toEqual({
      status: 'saved',
      location: 'picked.pdf',
    })
    expect(await written[0].text()).toBe('%PDF')
    expect(pick).toHaveBeenCalledWith({
      suggestedName: 'a.pdf',
      startIn: 'downloads',
      id: 'orvendal-save',
      types: [{ description: 'application/pdf', accept: { 'application/pdf': ['.pdf'] } }],
    })
  })

  it('reports a closed picker as cancelled without fetching', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch')
    picker(async () => {
      throw Object.assign(new Error('closed'), { name: 'AbortError' })
    })
    expect(await dl.saveFileToUser('https://m.example/a.pdf', 'a.pdf', 'application/pdf', 'Save')).toEqual({
      status: 'cancelled',
    })
    expect(fetchSpy).not.toHaveBeenCalled()
  })

  it('removes the picked file when the download fails', async () => {
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('gone', { status: 404 }))
    picker(async () => handle)
    await expect(
      dl.saveFileToUser('https://m.example/a.pdf', 'a.pdf', 'application/pdf', 'Save'),
    ).rejects.toMatchObject({
      name: 'HttpError',
      status: 404,
    })
    expect(removed).toHaveBeenCalled()
  })

  it('falls back to a link download without a picker', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] })
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('x'))
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:1')
    const clicked: string[] = []
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this.download)
    })
    expect(await dl.saveFileToUser('https://m.example/a', 'my:file\u202Etxt.exe', 'text/plain', 'Save')).toEqual({
      status: 'saved',
      location: 'my:filetxt.exe',
    })
    // The browser makes the name safe for its folder; the disguise is taken off here.
    expect(clicked).toEqual(['my:filetxt.exe'])
    vi.advanceTimersByTime(1000)
    expect(revoke).toHaveBeenCalledWith('blob:1')
    vi.useRealTimers()
  })
})
