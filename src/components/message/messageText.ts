// A message's text drawn as plain elements in one flat list of children: no
// component per markdown block or run, and no fragment per piece of prose (a
// fragment is two empty text nodes in the page, a false condition a comment).
// A conversation opens with a dozen bubbles at once, and a component instance
// or a placeholder node costs more than many of the elements themselves. Links
// keep their own click, which opens them outside the app and never navigates.
import { h, type VNode } from 'vue'
import { openExternalUrl } from '@/services/externalLinks'
import type { ContentSegment } from '@/utils/text/content'
import type { MarkdownNode, MarkdownRun } from '@/utils/text/markdown'
import './messageText.css'

function runClass(run: MarkdownRun): string | undefined {
  let out = ''
  if (run.bold) out += ' md-bold'
  if (run.italic) out += ' md-italic'
  if (run.strike) out += ' md-strike'
  if (run.code) out += ' md-code'
  if (run.href) out += ' md-link'
  return out === '' ? undefined : out.slice(1)
}

function openLink(event: MouseEvent): void {
  event.preventDefault()
  event.stopPropagation()
  void openExternalUrl((event.currentTarget as HTMLAnchorElement).getAttribute('href'))
}

type MentionSegment = ContentSegment & { type: 'mention' }

/**
 * Prose: text, links, inline code and mentions (drawn by `mention`), as the
 * children of the element that holds it.
 */
export function drawProse(
  items: readonly ContentSegment[],
  mention: (segment: MentionSegment) => VNode,
): (VNode | string)[] {
  const out: (VNode | string)[] = []
  for (const s of items) {
    if (s.type === 'url')
      out.push(h('a', { class: 'link', href: s.href, rel: 'noopener noreferrer', onClick: openLink }, s.value))
    else if (s.type === 'mention') out.push(mention(s))
    else if (s.type === 'code') out.push(h('code', { class: 'inline-code' }, s.code))
    else out.push(s.value)
  }
  return out
}

/** Inline runs: each a span, a code element or a link. */
export function drawRuns(runs: readonly MarkdownRun[]): VNode[] {
  return runs.map((run) => {
    const cls = runClass(run)
    if (run.href)
      return h(
        'a',
        { href: run.href, target: '_blank', rel: 'noopener noreferrer', class: cls, onClick: openLink },
        run.code ? [h('code', null, run.text)] : run.text,
      )
    return h(run.code ? 'code' : 'span', { class: cls }, run.text)
  })
}

function drawNode(node: MarkdownNode): VNode {
  switch (node.kind) {
    case 'heading':
      return h(`h${node.level}`, { class: `md-h md-h${node.level}` }, drawRuns(node.runs))
    case 'quote':
      return h('blockquote', { class: 'md-quote' }, drawRuns(node.runs))
    case 'list':
      return h(
        node.ordered ? 'ol' : 'ul',
        { class: 'md-list' },
        node.items.map((item) => h('li', null, drawRuns(item))),
      )
    case 'rule':
      return h('hr', { class: 'md-rule' })
    default:
      return h('p', { class: 'md-p' }, drawRuns(node.runs))
  }
}

/** A markdown fence of a message, from its parsed nodes (never as HTML text). */
export function drawMarkdown(nodes: readonly MarkdownNode[]): VNode {
  return h('div', { class: 'md-block' }, nodes.map(drawNode))
}
