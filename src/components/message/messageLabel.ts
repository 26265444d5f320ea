// What a screen reader hears for a message in the list: who, what, when. The
// words are those the bubble shows: markdown and code without their markers,
// mentions by their labels.
import type { Message } from '@/types/message'
import { inboxMentionRuns } from '@/utils/text/inboxText'
import { formatClockTime } from '@/utils/text/format'
import { getMessageAttachments } from '@/utils/timeline/files'

export function messageLabel(msg: Message, senderFallback: string): string {
  const text =
    inboxMentionRuns(msg.content, msg.mentions, '')
      .map((run) => run.text)
      .join('')
      .trim() ||
    getMessageAttachments(msg)
      .map((a) => a.name)
      .filter(Boolean)
      .join(', ')
  return [msg.sender_name || senderFallback, text, formatClockTime(msg.created_at)].filter(Boolean).join(', ')
}
