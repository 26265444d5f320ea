// Helpers of the message text pipeline that sending needs: the reply preview of
// a reply being sent and the sound of a confirmed send.
import type { Message, ReplyPreview } from '../../types/message'

export function buildReplyPreview(message: Message & { attachment_count?: number | null }): ReplyPreview {
  const preview: ReplyPreview = {
    id: message.id,
    sender_name: message.sender_name ?? '',
    content: message.content,
    voice_url: message.voice_url,
    file_url: message.file_url,
    file_name: message.file_name,
    file_mime_type: message.file_mime_type,
    file_thumbnail_url: message.file_thumbnail_url,
  }
  if (message.attachment_count != null) preview.attachment_count = message.attachment_count
  return preview
}

/** The confirmed-send sound plays only in the mobile runtime; the desktop client has none. */
export function playOutgoingMessageSound(): void {}
