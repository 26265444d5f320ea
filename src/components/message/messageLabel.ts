// What a screen reader hears for a message in the list: who, what, when.
import type { Message } from '@/types/message'
import { formatClockTime } from '@/utils/text/format'
import { getMessageAttachments } from '@/utils/timeline/files'

export function messageLabel(msg: Message, senderFallback: string): string {
  const text =
    msg.content?.trim() ||
    getMessageAttachments(msg)
      .map((a) => a.name)
      .filter(Boolean)
      .join(', ')
  return [msg.sender_name || senderFallback, text, formatClockTime(msg.created_at)].filter(Boolean).join(', ')
}
