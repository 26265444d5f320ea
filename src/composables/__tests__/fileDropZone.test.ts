import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { useFileDropZone, type DroppedFiles } from '@/composables/conversation/fileDropZone'
import { resetPlatformDetection } from '@/services/platform'
import { installFakeBridge, type FakeBridge } from '../../../tests/fake-bridge'

type Step = 'enter' | 'enterChild' | 'over' | 'leaveChild' | 'leaveWindow' | `wait${number}`

interface FakeDrag {
  dataTransfer: { types: string[]; dropEffect: string; items: unknown[]; files: File[] }
  relatedTarget: object | null
  preventDefault: () => void
  prevented: boolean
}

function drag(types = ['Files'], related: object | null = null, items: unknown[] = []): FakeDrag {
  const e: FakeDrag = {
    dataTransfer: { types, dropEffect: 'none', items, files: [] },
    relatedTarget: related,
    prevented: false,
    preventDefault: () => (e.prevented = true),
  }
  return e
}

function zone(enabled = true) {
  const drops: DroppedFiles[] = []
  const scope = effectScope()
  const z = scope.run(() => useFileDropZone({ enabled: () => enabled, onDrop: (d) => drops.push(d) }))!
  return { ...z, drops, stop: () => scope.stop() }
}

function run(z: ReturnType<typeof zone>, steps: Step[]): void {
  const child = {}
  for (const s of steps) {
    if (s === 'enter') z.handlers.dragenter(drag() as never)
    else if (s === 'enterChild') z.handlers.dragenter(drag(['Files'], child) as never)
    else if (s === 'over') z.handlers.dragover(drag() as never)
    else if (s === 'leaveChild') z.handlers.dragleave(drag(['Files'], child) as never)
    else if (s === 'leaveWindow') z.handlers.dragleave(drag() as never)
    else vi.advanceTimersByTime(Number(s.slice(4)))
  }
}

describe('the drop overlay', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it.each<[string, Step[], boolean]>([
    ['a drag over the conversation', ['enter', 'over'], true],
    ['moving onto a child element and back', ['enter', 'enterChild', 'leaveChild'], true],
    ['leaving through the elements it entered', ['enter', 'enterChild', 'leaveChild', 'leaveChild'], false],
    ['leaving the window at once', ['enter', 'enterChild', 'leaveWindow'], false],
    ['a drag whose events stop', ['enter', 'wait760'], false],
    ['a drag that keeps moving', ['enter', 'wait400', 'over', 'wait400', 'over', 'wait400'], true],
  ])('%s', (_, steps, shown) => {
    const z = zone()
    run(z, steps)
    expect(z.active.value).toBe(shown)
    z.stop()
  })

  it('ignores drags of anything but files, and refuses files while disabled', async () => {
    const z = zone()
    const text = drag(['text/plain'])
    z.handlers.dragenter(text as never)
    expect([z.active.value, text.prevented]).toEqual([false, false])

    const off = zone(false)
    const over = drag()
    off.handlers.dragenter(drag() as never)
    off.handlers.dragover(over as never)
    off.handlers.drop(drag(['Files'], null, [{ kind: 'file', getAsFile: () => new File(['x'], 'a.txt') }]) as never)
    await vi.runAllTimersAsync()
    expect([off.active.value, over.dataTransfer.dropEffect, off.drops.length]).toEqual([false, 'none', 0])
    z.stop()
    off.stop()
  })
})

describe('what a drop hands over', () => {
  it('splits files from folders, with and without file-system entries', async () => {
    const z = zone()
    const doc = new File(['hello'], 'notes.txt', { type: 'text/plain' })
    const empty = new File([], 'photos')
    const items = [
      { kind: 'file', getAsFile: () => doc, webkitGetAsEntry: () => ({ isDirectory: false, name: 'notes.txt' }) },
      { kind: 'file', getAsFile: () => null, webkitGetAsEntry: () => ({ isDirectory: true, name: 'Trip' }) },
      { kind: 'file', getAsFile: () => empty },
      { kind: 'string', getAsFile: () => null },
    ]
    z.handlers.drop(drag(['Files'], null, items) as never)
    await Promise.resolve()
    expect(z.drops).toEqual([{ files: [doc], folders: ['Trip', 'photos'] }])
    z.stop()
  })
})

describe('a drop on the shell window', () => {
  let bridge: FakeBridge
  let uninstall: () => void
  beforeAll(() => {
    ;({ bridge, uninstall } = installFakeBridge())
    resetPlatformDetection()
    bridge.handle('plugin:fs|read_file', (args) => {
      const { path } = args as { path: string }
      if (path !== '/home/ana/Pictures/beach.PNG') throw new Error('forbidden path')
      return new Uint8Array([1, 2, 3]).buffer
    })
  })
  afterAll(() => {
    uninstall()
    resetPlatformDetection()
  })

  it.each([
    ['the event comes after the page saw the drop', false],
    ['the event comes before the page saw the drop', true],
  ])('reads the files the shell names: %s', async (_, eventFirst) => {
    const z = zone()
    await Promise.resolve()
    const entries = [
      { path: '/home/ana/Pictures/beach.PNG', name: 'beach.PNG', isDirectory: false, size: 3 },
      { path: '/home/ana/Trip', name: 'Trip', isDirectory: true, size: 0 },
      { path: '/etc/shadow', name: 'shadow', isDirectory: false, size: 1 },
    ]
    await vi.waitFor(() => expect(bridge.callsOf('plugin:event|listen').length).toBeGreaterThan(0))
    if (eventFirst) bridge.emit('window-files-dropped', entries)
    // What the shell's web view gives the page for files from the desktop: URIs, no bytes.
    z.handlers.drop(drag(['text/uri-list', 'text/html']) as never)
    if (!eventFirst) bridge.emit('window-files-dropped', entries)
    await vi.waitFor(() => expect(z.drops.length).toBe(1))
    const [{ files, folders }] = z.drops as [DroppedFiles]
    expect(folders).toEqual(['Trip'])
    expect(files.map((f) => [f.name, f.type, f.size])).toEqual([['beach.PNG', 'image/png', 3]])
    z.stop()
  })
})
