// The text of a mention in the inbox: the message on one line, with the
// mentions of the viewer (and of everyone) marked to show in bold.
import type { Mention } from '@/types/message'
import { parseMessageContent } from './content'
import { markdownToPlainText } from './markdown'
import { getMentionLabel, isMentionForUser } from './mentions'

export interface InboxTextRun {
  text: string
  bold: boolean
}

const collapseBreaks = (text: string) => text.replace(/\s*\n\s*/g, ' ')

export function inboxMentionRuns(
  content: string | null | undefined,
  mentions: readonly Mention[] | null | undefined,
  viewerId: string,
): InboxTextRun[] {
  const text = (content ?? '').trim()
  if (text === '') return []
  const runs: InboxTextRun[] = []
  for (const segment of parseMessageContent(text, mentions)) {
    switch (segment.type) {
      case 'code-block':
        runs.push({ text: collapseBreaks(segment.code.trim()), bold: false })
        break
      case 'markdown':
        runs.push({ text: collapseBreaks(markdownToPlainText(segment.source).trim()), bold: false })
        break
      case 'code':
        runs.push({ text: segment.code, bold: false })
        break
      case 'mention':
        runs.push({
          text: getMentionLabel(segment.mention, segment.value),
          bold: isMentionForUser(segment.mention, viewerId),
        })
        break
      default:
        runs.push({ text: segment.value, bold: false })
    }
  }
  return runs
}
