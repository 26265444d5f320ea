// The text pipeline against the libraries people would otherwise reach for, on the
// same input in the same run: highlighting about 1 MB of code in all 28 languages
// (reference: highlight.js) and parsing 10,000 chat messages of mixed markdown
// (reference: markdown-it's parser, linkify on). Then hostile inputs at 1x, 10x and
// 100x, to show that time grows in proportion to the length.
import hljs from 'highlight.js'
import MarkdownIt from 'markdown-it'
import { it } from 'vitest'
import { highlightCode } from '../../src/utils/text/highlight'
import { parseMessageContent } from '../../src/utils/text/content'
import { parseInlineRuns, parseMarkdown } from '../../src/utils/text/markdown'
import { FigureTable, median } from '../lib/figures'
import { chatMessages, codeCorpus, HOSTILE } from './samples'

const CODE_BYTES = 1 << 20
const MESSAGES = 10_000
const HOSTILE_BASE = 10_000
const RUNS = 9

const collectGarbage = (globalThis as { gc?: () => void }).gc ?? (() => {})

function timed(fn: () => void): number {
  collectGarbage()
  const start = performance.now()
  fn()
  return performance.now() - start
}

/** Medians of ours and the reference, run in turns so both share the machine's load. */
function compare(ours: () => void, reference: () => void): [number, number] {
  ours()
  reference()
  const a: number[] = []
  const b: number[] = []
  for (let r = 0; r < RUNS; r++) {
    a.push(timed(ours))
    b.push(timed(reference))
  }
  return [median(a), median(b)]
}

/** What the bubble does with a message: segments, and the nodes of its markdown blocks. */
function ourMessage(text: string): number {
  let nodes = 0
  for (const segment of parseMessageContent(text, null)) {
    if (segment.type === 'markdown') nodes += parseMarkdown(segment.source).length
    else nodes++
  }
  return nodes
}

it('text pipeline figures', () => {
  const lines: string[] = []
  let sink = 0

  const blocks = codeCorpus(CODE_BYTES)
  const bytes = blocks.reduce((n, b) => n + b.code.length, 0)
  const coloured = blocks.reduce((n, b) => n + highlightCode(b.code, b.tag).filter((t) => t.kind !== 'plain').length, 0)
  const [oursCode, refCode] = compare(
    () => {
      for (const b of blocks) sink += highlightCode(b.code, b.tag).length
    },
    () => {
      for (const b of blocks) sink += hljs.highlight(b.code, { language: b.ref, ignoreIllegals: true }).value.length
    },
  )

  const messages = chatMessages(MESSAGES)
  const md = new MarkdownIt({ linkify: true })
  const [oursChat, refChat] = compare(
    () => {
      for (const m of messages) sink += ourMessage(m)
    },
    () => {
      for (const m of messages) sink += md.parse(m, {}).length
    },
  )

  const table = new FigureTable({ widths: [50, 10, 16], headings: ['ours (ms)', 'reference (ms)'], digits: 1 })
  const row = (name: string, ours: number, ref: number) => lines.push(table.format(name, ours, ref))
  lines.push('', table.header)
  row(`highlight ${(bytes / 1024).toFixed(0)} KiB, 28 languages (highlight.js)`, oursCode, refCode)
  row(`parse ${MESSAGES} chat messages (markdown-it)`, oursChat, refChat)
  lines.push(`(${blocks.length} code blocks, ${coloured} coloured tokens; medians of ${RUNS} runs taken in turns)`)

  lines.push(
    '',
    `hostile input (segments + inline runs + blocks): ms and ns per character at 1x / 10x / 100x of ${HOSTILE_BASE} characters`,
  )
  for (const [name, make] of Object.entries(HOSTILE)) {
    const cells = [1, 10, 100].map((k) => {
      const text = make(HOSTILE_BASE * k)
      const run = () => {
        sink += ourMessage(text) + parseInlineRuns(text).length + parseMarkdown(text).length
      }
      run()
      const ms = median(Array.from({ length: 5 }, () => timed(run)))
      return `${ms.toFixed(2).padStart(9)} ${((ms * 1e6) / text.length).toFixed(0).padStart(5)}ns`
    })
    lines.push(`  ${name.padEnd(28)}${cells.join('')}`)
  }
  lines.push(`(checksum ${sink % 997})`)
  console.log(lines.join('\n'))
})
