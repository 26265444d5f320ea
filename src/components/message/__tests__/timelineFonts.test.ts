import { afterEach, expect, it, vi } from 'vitest'
import { warmTimelineFonts } from '../timelineFonts'

afterEach(() => vi.restoreAllMocks())

it('lays the faces out in the document once and leaves it as it was', () => {
  const before = document.body.innerHTML
  const reads: { attached: boolean; lines: string[] }[] = []
  vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function (this: HTMLElement) {
    reads.push({ attached: this.isConnected, lines: [...this.children].map((c) => (c as HTMLElement).style.font) })
    return 0
  })
  warmTimelineFonts(['italic 600 17px serif', '12px monospace'])
  expect(reads).toEqual([{ attached: true, lines: ['italic 600 17px serif', '12px monospace'] }])
  expect(document.body.innerHTML).toBe(before)
})
