// What a screen reader hears for a message in the list: who, what, when. The
// words are those the bubble shows: markdown and code without their markers,
// mentions by their labels.
import type { Message } from '@/types/message'
import { inboxMentionRuns } from '@/utils/text/inboxText'
import { formatClockTime } from '@/utils/text/format'
import { getMessageAttachments } from '@/utils/timeline/files'

// Each drawn row asks on every render: the words are kept per message until its text changes.
const plainTexts = new WeakMap<Message, { content: Message['content']; text: string }>()

function plainText(msg: Message): string {
  const kept = plainTexts.get(msg)
  if (kept && kept.content === msg.content) return kept.text
  const text = inboxMentionRuns(msg.content, msg.mentions, '')
    .map((run) => run.text)
    .join('')
    .trim()
  plainTexts.set(msg, { content: msg.content, text })
  return text
}

export function messageLabel(msg: Message, senderFallback: string): string {
  const text =
    plainText(msg) ||
    getMessageAttachments(msg)
      .map((a) => a.name)
      .filter(Boolean)
      .join(', ')
  return [msg.sender_name || senderFallback, text, formatClockTime(msg.created_at)].filter(Boolean).join(', ')
}
